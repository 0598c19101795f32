#include "kova-backend/backend/common/record_store.h"

#include "host.h"
#include "kova-backend/backend/common/refusals.h"
#include "kova/log.h"
#include "kova/public_call.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

constexpr char separator = ',';

constexpr size_t npos = std::string_view::npos;

bool fits_a_field(std::string_view text)
{
    using namespace std::string_view_literals;
    return text.find_first_of(",\n\r\0"sv) == npos;
}

// A folder on the way that the library may not use, such as a link in the place of its own, stops every reading and
// change of the records; the client hears of it with the call's own reason, whatever the log's level.
void tell_refused_folder()
{
    if (host_kept_refused())
        note_cause("The records cannot be kept: %s.", host_kept_refusal());
}

bool replace_content(const RecordFile& file, std::string_view content)
{
    if (replace_kept_file(file.path, file.temporary_path, file.mode, content))
        return true;
    LOG_ERROR("Failed to write %s: %s.", file.path, strerror(errno));
    return false;
}

// The lock is a file of its own, which others may have replaced with what cannot be one. That is set aside once, so
// that it does not stop every later change. The last status says why one cannot be opened.
File open_lock(const RecordFile& file)
{
    const Value path = formatted("%s.lock", file.path);
    File lock = open_or_set_aside("RecordUpdate", path.c_str(), "a lock file", "a", file.mode);
    if (!lock) {
        const char* const refusal = host_kept_refusal();
        const Value why = *refusal ? refusal : strerror(errno);
        LOG_ERROR("Failed to open %s: %s.", path.c_str(), why.c_str());
        fail(KOVA_STATUS_FAILURE, "Failed to open the lock file %s: %s.", path.c_str(), why.c_str());
        tell_refused_folder();
    }
    return lock;
}

} // namespace

std::string_view take_line(std::string_view& text)
{
    std::string_view line = slice(text, 0, text.find('\n'));
    text = slice(text, line.size() + 1);
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    return line;
}

RecordLine::RecordLine(std::initializer_list<std::string_view> fields)
{
    for (const std::string_view field : fields)
        add(field);
}

void RecordLine::parse(std::string_view line)
{
    storable_ = true;
    used_ = count_ = 0;
    unparsed_ = {};
    if (line.size() > max_length || line.find('\0') != npos) {
        unparsed_ = line;
        return;
    }
    copy_text(fields_, line);
    std::replace(fields_, fields_ + line.size(), separator, '\0');
    used_ = line.size() + 1;
    count_ = static_cast<size_t>(std::ranges::count(line, separator)) + 1;
}

size_t RecordLine::offset_of(size_t field) const
{
    size_t offset = 0;
    for (; field > 0 && offset < used_; --field)
        offset += strlen(fields_ + offset) + 1;
    return offset;
}

const char* RecordLine::operator[](size_t field) const
{
    return field < count_ ? fields_ + offset_of(field) : "";
}

RecordLine& RecordLine::set(size_t field, std::string_view text)
{
    const size_t added_fields = field < count_ ? 0 : field + 1 - count_;
    const size_t old_length = strlen((*this)[field]);
    if (!unparsed_.empty() || !fits_a_field(text) || used_ + added_fields - old_length + text.size() > sizeof fields_) {
        storable_ = false;
        return *this;
    }

    // The text may be another field of this record, which is about to move.
    const Text<max_length + 1> copy = text;

    std::fill_n(fields_ + used_, added_fields, '\0');
    used_ += added_fields;
    count_ += added_fields;

    const size_t start = offset_of(field);
    memmove(fields_ + start + text.size(), fields_ + start + old_length, used_ - start - old_length);
    memcpy(fields_ + start, copy.c_str(), text.size());
    used_ = used_ - old_length + text.size();
    return *this;
}

RecordLine RecordLine::key(size_t fields) const
{
    RecordLine leading = *this;
    leading.count_ = std::min(fields, count_);
    leading.used_ = offset_of(leading.count_);
    return leading;
}

bool RecordLine::matches(const RecordLine& key, Case letters) const
{
    if (!key.storable_ || key.used_ > used_)
        return false;

    // The NUL after each field makes this a comparison of whole fields.
    const std::string_view own(fields_, key.used_);
    const std::string_view wanted(key.fields_, key.used_);
    return letters == Case::exact ? own == wanted : equal_caseless(own, wanted);
}

Text<RecordLine::max_length + 1> RecordLine::text() const
{
    Text<max_length + 1> line;
    if (used_ > 0)
        std::replace_copy(fields_, fields_ + used_ - 1, line.data(), '\0', separator);
    return line;
}

bool KOVA_get_iscsi_data_from_file(std::string_view line, const RecordLine& key, RecordLine& record, Case letters)
{
    if (!key.storable())
        return false;

    RecordLine parsed;
    parsed.parse(line);
    for (size_t field = 0; field < key.size(); ++field) {
        const char* const own = parsed[field];
        const char* const wanted = key[field];
        LOG_DEBUG("loginopts_prop[%d] = %s, login_options_props[%d] = %s", static_cast<int>(field), wanted,
                  static_cast<int>(field), own);
        const bool same = letters == Case::exact ? strcmp(own, wanted) == 0 : equal_caseless(own, wanted);
        if (field >= parsed.size() || !same)
            return false;
    }
    record = parsed;
    return true;
}

void RecordRange::Iterator::operator++()
{
    for (found_ = false; !found_ && !rest_.empty();)
        found_ = KOVA_get_iscsi_data_from_file(take_line(rest_), range_.key_, record_, range_.letters_);
}

Records::Records(const RecordFile& file)
{
    const File opened = open_kept_file(file.path, "r");
    error_ = errno;
    const std::optional<uint64_t> size = opened ? opened.size() : std::nullopt;
    if (!opened) {
        // A folder that the walk refused hides what may lie in it, which proves nothing missing.
        refusal_ = host_kept_refusal();
        refused_ = host_kept_refused();
        state_ = error_ == ENOENT && !refused_ ? State::missing : State::unopened;
        unusable_ = is_misplaced(error_) || error_ == EACCES;
        tell_refused_folder();
    } else if (size == 0U) {
        state_ = State::read;
    } else if (std::optional<FileData> data = KOVA_get_file_data(opened, max_record_file_size);
               data && (data->too_large || (data->size == 0 && size > max_record_file_size))) {
        // Past the limit, a file with no line that a record can be is none: it is set aside whole, not line by line.
        unusable_ = true;
        error_ = EFBIG;
        LOG_AS("read_records", log_error, "%s is too large to be a record file.", file.path);
    } else if (data) {
        data_ = std::move(*data);
        state_ = State::read;
        if (data_.long_lines > 0)
            LOG_AS("read_records", log_error, "%s has %d lines longer than a record, which are left out.", file.path,
                   static_cast<int>(data_.long_lines));
    } else {
        error_ = errno;
        LOG_AS("read_records", log_error, "Invalid buffer.");
    }
}

std::optional<Records> Records::read(const RecordFile& file)
{
    Records records(file);
    if (!records.failed())
        return records;
    records.report(file);
    return std::nullopt;
}

Records Records::as_found(const RecordFile& file)
{
    return Records(file);
}

void Records::report(const RecordFile& file) const
{
    const char* const why = !refusal_.empty() ? refusal_.c_str() : strerror(error_ ? error_ : EIO);
    LOG_AS("read_records", log_error, "Failed to read %s: %s.", file.path, why);
    // A folder that the rule refuses is the cause that every failure of the call names already.
    if (refused_)
        fail(KOVA_STATUS_FAILURE, "Failed to read %s.", file.path);
    else
        fail(KOVA_STATUS_FAILURE, "Failed to read %s: %s.", file.path, why);
}

bool Records::has_empty_line() const
{
    const std::string_view text = this->text();
    return text.starts_with('\n') || text.starts_with("\r\n") || contains(text, "\n\n") || contains(text, "\n\r\n");
}

std::optional<RecordLine> Records::find(const RecordLine& key, Case letters) const
{
    for (const RecordLine& record : matching(key, letters))
        return record;
    return std::nullopt;
}

RecordLock* RecordLock::outermost_holders_ = nullptr;

RecordLock* RecordLock::holder_of(const char* path)
{
    // fcntl locks are not inherited, so a holder of the process that forked this one holds nothing here.
    const pid_t process = getpid();
    for (RecordLock* holder = outermost_holders_; holder; holder = holder->next_)
        if (holder->process_ == process && strcmp(holder->path_, path) == 0)
            return holder;
    return nullptr;
}

bool RecordLock::is_held(const RecordFile& file)
{
    return holder_of(file.path) != nullptr;
}

RecordLock::RecordLock(const RecordFile& file) : path_(file.path), process_(getpid()), holder_(holder_of(file.path))
{
    if (holder_)
        return;

    // The record file itself cannot carry the lock, because every change replaces it.
    File lock = open_lock(file);
    const KOVA_status_t status = lock ? kova_lock_file(lock) : KOVA_STATUS_FAILURE;
    if (status != KOVA_STATUS_SUCCESS) {
        LOG_ERROR("Failed to acquire file lock for %s.", file.path);
        held_elsewhere_ = status == KOVA_STATUS_IN_USE;
        if (held_elsewhere_) {
            File::refuse_held_elsewhere(__func__, file.path);
            give_up_on_lock();
        } else if (lock) {
            fail(KOVA_STATUS_FAILURE, "Failed to lock %s.", file.path);
        }
        return;
    }
    lock_ = std::move(lock);
    holder_ = this;
    next_ = std::exchange(outermost_holders_, this);
}

RecordLock::~RecordLock()
{
    if (holder_ != this)
        return;
    RecordLock** link = &outermost_holders_;
    while (*link != this)
        link = &(*link)->next_;
    *link = next_;
    if (kova_unlock_file(lock_) != KOVA_STATUS_SUCCESS)
        LOG_ERROR("Failed to release file lock for %s.", path_);
}

RecordUpdate::RecordUpdate(const RecordFile& file) : file_(file), lock_(file)
{
    if (!lock_.locked())
        return;
    records_ = Records(file);

    // What cannot be a record file holds no records to keep; once it is set aside, the change makes a new file.
    if (records_.unusable() && set_kept_file_aside("RecordUpdate", file.path, "a record file"))
        records_ = Records(file);
    sound_ = !records_.failed();
    if (!sound_)
        records_.report(file);
}

void RecordUpdate::write_text(std::string_view text)
{
    sound_ = sound_ && content_.append(text);
}

void RecordUpdate::write(const RecordLine& record)
{
    sound_ = sound_ && record.storable();
    if (record.unparsed_.empty())
        write_text(record.text());
    else
        write_text(record.unparsed_);
    write_text("\n");
}

void RecordUpdate::keep_all()
{
    write_text(records_.text());
    if (!records_.empty() && !records_.text().ends_with('\n'))
        write_text("\n");
}

KOVA_status_t RecordUpdate::commit()
{
    if (!sound_)
        return KOVA_STATUS_FAILURE;

    const std::string_view content(content_.data(), content_.size());
    if (content.size() > max_record_file_size) {
        LOG_ERROR("Failed to write %s: it would pass %d MiB, which no start reads.", file_.path,
                  static_cast<int>(max_record_file_size >> 20));
        return KOVA_STATUS_FAILURE;
    }
    if (!records_.missing() && records_.long_lines() == 0 && content == records_.text()) {
        KOVA_change_permissions_file(file_.path);
        return KOVA_STATUS_SUCCESS;
    }
    return replace_content(file_, content) ? KOVA_STATUS_SUCCESS : KOVA_STATUS_FAILURE;
}

// An append replaces the file too: half a line, left by a kill or a full disk, would have the whole file deleted as
// corrupt at the next start.
KOVA_status_t append_record(const RecordFile& file, const RecordLine& record, size_t key_fields, Case letters)
{
    if (!record.storable())
        return KOVA_STATUS_FAILURE;

    RecordUpdate update(file);
    update.keep_all();
    if (key_fields == 0 || !update.records().find(record.key(key_fields), letters))
        update.write(record);
    return update.commit();
}

KOVA_status_t replace_record(const RecordFile& file, const RecordLine& record, size_t key_fields, Case letters)
{
    if (!record.storable())
        return KOVA_STATUS_FAILURE;

    const RecordLine own_key = record.key(key_fields);
    RecordUpdate update(file);
    for (const RecordLine& other : update.records().all())
        if (!other.matches(own_key, letters))
            update.write(other);
    update.write(record);
    return update.commit();
}

KOVA_status_t remove_records(const RecordFile& file, const RecordLine& key)
{
    return rewrite_records(file, [&](const RecordLine& record) { return !record.matches(key); });
}

KOVA_status_t set_record_field(const RecordFile& file, const RecordLine& key, size_t field, std::string_view text)
{
    return rewrite_records(file, [&](RecordLine& record) {
        if (record.matches(key))
            record.set(field, text);
        return true;
    });
}
