#include "kova-backend/backend/maintenance/core_dump_file.h"

#include "kova-backend/backend/maintenance/output_file.h"

#include <cerrno>

namespace {

constexpr char append_mode[] = "ab+";

constexpr Reason cannot_create_core_dump{
    KOVA_STATUS_CREATING_COREDUMP_FAILED,
    "Failed to create core dump file. Please check kova2d.log file for more information."};
constexpr Reason folder_not_writable{
    KOVA_STATUS_FILE_WR_OP_NOT_SUPPORTED,
    "Failed to create file under specified directory because write operations are not supported."};

bool refuses_writes(int error)
{
    return error == EROFS || error == EPERM || error == EACCES || error == ENOTSUP;
}

} // namespace

KOVA_status_t CoreDumpFile::start()
{
    if (!OutputFile(path_, append_mode))
        return KOVA_STATUS_FAILURE;
    KOVA_delete_file(path_);

    // A folder may let a file be written but not removed.
    if (is_readable(path_))
        cut_to_whole_segments();
    start_time_ = KOVA_get_system_time();
    return KOVA_STATUS_SUCCESS;
}

bool CoreDumpFile::KOVA_core_dump_segment_header(const CORE_DUMP_HEADER& header) const
{
    return OutputFile(path_, append_mode).finish(raw_bytes(header)) == KOVA_STATUS_SUCCESS;
}

bool CoreDumpFile::KOVA_writing_segment_data(ByteView data) const
{
    return OutputFile(path_, append_mode).finish(data) == KOVA_STATUS_SUCCESS;
}

// A reader finds each record by the length of the one before it, so half a segment would hide all that follow.
void CoreDumpFile::cut_to_whole_segments() const
{
    if (!KOVA_file_open(path_, append_mode).truncate(size_))
        fail(cannot_create_core_dump);
}

void CoreDumpFile::append_segment(const CORE_DUMP_HEADER& header, ByteView data)
{
    if (KOVA_core_dump_segment_header(header) && KOVA_writing_segment_data(data)) {
        size_ += sizeof header + data.size();
        ++successful_segments;
        return;
    }
    fail(cannot_create_core_dump);
    mark_incomplete();
    cut_to_whole_segments();
}

KOVA_status_t CoreDumpFile::KOVA_record_core_dump(RECORD_CORE_DUMP trailer) const
{
    Value system_name;
    OsInfo os;
    KOVA_get_system_name(system_name);
    KOVA_get_os_info(os);
    set_fixed_text(trailer.system_name, system_name);
    set_fixed_text(trailer.os_name, os.name);
    trailer.os_version_major = os.major;
    trailer.os_version_minor = os.minor;
    trailer.start_time = start_time_;
    trailer.end_time = KOVA_get_system_time();
    trailer.total_segements = successful_segments;
    trailer.coredump_status = KOVA_CORE_DUMP_STATUS ? coredump_incomplete : 0;

    OutputFile file(path_, append_mode);
    if (!file && refuses_writes(errno))
        return fail(folder_not_writable);
    return file.finish(raw_bytes(trailer));
}
