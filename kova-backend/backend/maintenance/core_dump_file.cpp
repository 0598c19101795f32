#include "kova-backend/backend/maintenance/core_dump_file.h"

#include <cerrno>

namespace {

constexpr Reason cannot_create_core_dump{
    KOVA_STATUS_CREATING_COREDUMP_FAILED,
    "Failed to create core dump file. Please check kova2d.log file for more information."};
constexpr Reason folder_not_writable{
    KOVA_STATUS_FILE_WR_OP_NOT_SUPPORTED,
    "Failed to create file under specified directory because write operations are not supported."};

} // namespace

KOVA_status_t CoreDumpFile::start()
{
    if (!file_ || !file_.create(invalid_file_path))
        return KOVA_STATUS_FAILURE;
    start_time_ = KOVA_get_system_time();
    return KOVA_STATUS_SUCCESS;
}

bool CoreDumpFile::KOVA_core_dump_segment_header(const CORE_DUMP_HEADER& header) const
{
    return file_.write(raw_bytes(header));
}

bool CoreDumpFile::KOVA_writing_segment_data(ByteView data) const
{
    return file_.write(data);
}

// A reader finds each record by the length of the one before it, so half a segment would hide all that follow.
void CoreDumpFile::cut_to_whole_segments() const
{
    static_cast<void>(file_.truncate(size_));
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

KOVA_status_t CoreDumpFile::KOVA_record_core_dump(RECORD_CORE_DUMP trailer)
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

    if (!file_.write(raw_bytes(trailer)))
        return fail(refuses_writes(errno) ? folder_not_writable : invalid_file_path);
    return file_.put_in_place(invalid_file_path, folder_not_writable);
}
