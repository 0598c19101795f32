// The record files: one record to a line, its fields separated by commas, with no escaping.
//
// Every change is made under a lock that other processes honour, by writing a new file that then takes the old one's
// name. A reader therefore needs no lock, and after any failure the old file stands.
#pragma once

#include "kova-backend/linux/files.h"

#include <initializer_list>

struct RecordFile {
    const char* path;
    const char* temporary_path;
    mode_t mode;
    size_t field_count;
};

inline constexpr RecordFile profile_file{"/scratch/config/NVQ/kova/config_prof.txt",
                                         "/scratch/config/NVQ/kova/temp_cprof.txt", mode_public_file, 7};

// Reading a record file takes memory for all its lines, which a 32-bit process may not have to spare. A larger file is
// read without its lines longer than any record, which are damage that the check at start-up sets aside; if the others
// still take more, it is refused. A logical HBA whose classes are full, with every Target holding all its portals and
// sessions, each recorded at the longest line, takes 48 MiB.
inline constexpr uint64_t max_record_file_size = uint64_t{64} << 20;

enum class Case { ignored, exact };

// Takes the first line off a text and gives it without its line end: a line feed, or a carriage return and a line feed
// as editors elsewhere leave them. The last line may lack the line feed.
std::string_view take_line(std::string_view& text);

// One record, or the leading fields of one as a key. Fields are counted from 0.
class RecordLine {
public:
    static constexpr size_t max_length = LineReader::max_line_length;

    RecordLine() = default;
    RecordLine(std::initializer_list<std::string_view> fields);

    // Takes a line of a file, without its line end. One that is too long or holds a NUL has no fields; it refers to
    // the file's text, so that a rewrite can pass it on.
    void parse(std::string_view line);

    size_t size() const { return count_; }

    // Empty past the last field.
    const char* operator[](size_t field) const;

    // Any fields missing before this one are added as empty ones.
    RecordLine& set(size_t field, std::string_view text);
    RecordLine& add(std::string_view text) { return set(count_, text); }

    // False once it was given a comma, a line end or more than a line holds. The store refuses such a record, and it is
    // the key of none.
    bool storable() const { return storable_; }

    // The first fields, as a key.
    RecordLine key(size_t fields) const;

    // Whether it starts with the key's fields, each compared whole.
    bool matches(const RecordLine& key, Case letters = Case::ignored) const;

    // The fields joined by commas. It may hold secrets: log only a key.
    Text<max_length + 1> text() const;

private:
    friend class RecordUpdate;

    size_t offset_of(size_t field) const;

    char fields_[max_length + 1] = {}; // each followed by a NUL
    size_t used_ = 0;
    size_t count_ = 0;
    bool storable_ = true;
    std::string_view unparsed_;
};

// Tells whether a line matches the key, comparing and logging one key field at a time, and only then takes the line
// into `record`. A line that does not match leaves `record` as it was. Only key fields are logged.
bool KOVA_get_iscsi_data_from_file(std::string_view line, const RecordLine& key, RecordLine& record,
                                   Case letters = Case::ignored);

// The records of a text that match a key, for a range-for.
class RecordRange {
public:
    RecordRange(std::string_view text, const RecordLine& key, Case letters) : text_(text), key_(key), letters_(letters)
    {
    }

    class Iterator {
    public:
        explicit Iterator(const RecordRange& range) : range_(range), rest_(range.text_) { ++*this; }

        bool operator!=(std::nullptr_t) const { return found_; }
        const RecordLine& operator*() const { return record_; }
        void operator++();

    private:
        const RecordRange& range_;
        std::string_view rest_;
        RecordLine record_;
        bool found_ = false;
    };

    Iterator begin() const { return Iterator(*this); }
    std::nullptr_t end() const { return nullptr; }

private:
    std::string_view text_;
    RecordLine key_;
    Case letters_;
};

// A record file as it was read: whole, or missing, which holds no records. A read that fails gives no Records at all,
// so that no caller can take it for an empty file; the log and the last status name the file, and the caller changes
// nothing on it:
//     const std::optional<Records> records = Records::read(target_file);
//     if (!records)
//         return KOVA_STATUS_FAILURE;
//     for (const RecordLine& record : records->matching(instance_key(n)))
class Records {
public:
    Records() = default;

    static std::optional<Records> read(const RecordFile& file);

    // What lies in the file's place, whatever it is, for the start's check that sets what cannot be read aside. One
    // that failed holds no records, and says so.
    static Records as_found(const RecordFile& file);

    // Nothing was there, on a path that the walk reached: only a missing file is empty.
    bool missing() const { return state_ == State::missing; }
    bool failed() const { return state_ == State::unopened || state_ == State::failed; }

    // Whether what lies in the file's place can be no record file: what is not a regular file (a link, a FIFO, a
    // socket, a folder), one with further hard links, one closed to this process, or one too large to read.
    bool unusable() const { return unusable_; }

    // The lines longer than any record that the text leaves out, in a file past the limit. A rewrite does not keep
    // them.
    size_t long_lines() const { return data_.long_lines; }

    bool empty() const { return data_.size == 0; }
    bool has_empty_line() const;

    // A range refers to this object's text, so it cannot be taken from a temporary.
    RecordRange matching(const RecordLine& key, Case letters = Case::ignored) const& { return {text(), key, letters}; }
    RecordRange matching(const RecordLine& key, Case letters = Case::ignored) && = delete;
    RecordRange all() const& { return matching({}); }
    RecordRange all() && = delete;

    // The first record that matches.
    std::optional<RecordLine> find(const RecordLine& key, Case letters = Case::ignored) const;

    std::string_view text() const { return data_.text(); }

private:
    friend class RecordUpdate;
    enum class State { read, missing, unopened, failed };

    explicit Records(const RecordFile& file);

    // Logs the failure of a read, and leaves it as the last status.
    void report(const RecordFile& file) const;

    State state_ = State::failed;
    bool unusable_ = false;
    int error_ = 0;        // of a read that failed
    Value refusal_;        // the walk's reason, when it stopped short of the file
    bool refused_ = false; // by the rule for folders, rather than where nothing is
    FileData data_;
};

// Holds a record file's lock across a change that also has steps outside the file, such as a firmware command between
// the reading of the records and their rewrite, so that no other process reads or changes the records in between:
//     const RecordLock held(target_file);
//     if (!held.locked()) ...
//     ... read the records, command the firmware, rewrite the records ...
// While it is held, each RecordUpdate of the file in this process works under it. A process loses its lock when it
// closes any descriptor of the lock file, so no second one is opened meanwhile; a RecordLock of a file already held
// is one more holder of the same lock, which goes with the outermost. A process forked meanwhile holds no lock,
// though it has a copy of the holders: each counts only in the process that took it.
class RecordLock {
public:
    explicit RecordLock(const RecordFile& file);
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;
    ~RecordLock();

    // False when the lock could not be had. The last status then says why.
    bool locked() const { return holder_ != nullptr; }

    // Whether another process held it for as long as the call may still wait for locks. The call then fails with the
    // last status that says so, whatever its handlers make of it.
    bool held_elsewhere() const { return held_elsewhere_; }

    // Whether this process holds the lock of the file now.
    static bool is_held(const RecordFile& file);

private:
    // The outermost holder of each held lock, linked from the newest.
    static RecordLock* outermost_holders_;
    static RecordLock* holder_of(const char* path);

    const char* path_;
    pid_t process_; // that took the lock
    File lock_;
    RecordLock* holder_ = nullptr; // this one, or the outermost holder
    RecordLock* next_ = nullptr;
    bool held_elsewhere_ = false;
};

// One change of a file, which holds the lock from its reading to the end of its scope. The calls below cover the usual
// changes.
//
// A process loses its lock when it closes the lock file anywhere. So gather values first, and meanwhile run no handler
// that could change a record file.
class RecordUpdate {
public:
    explicit RecordUpdate(const RecordFile& file);

    // False when the lock could not be had. Nothing is then read, and nothing can be committed.
    bool locked() const { return lock_.locked(); }

    // Whether the file was read whole, or is missing. A read that failed has been reported as Records::read reports
    // it, and nothing can be committed.
    bool read() const { return locked() && !records_.failed(); }

    // Those of a read that failed are none.
    const Records& records() const { return records_; }

    // The new file holds what was written here, and nothing else.
    void write(const RecordLine& record);
    void keep_all();

    // Fails when anything has failed since the lock was asked for.
    KOVA_status_t commit();

private:
    void write_text(std::string_view text);

    const RecordFile& file_;
    RecordLock lock_;
    Records records_;
    Array<char> content_;
    bool sound_ = false;
};

// Adds a record unless one with the same first `key_fields` fields is there, which is no failure. With no key fields it
// is always added. The file is created when it is missing.
KOVA_status_t append_record(const RecordFile& file, const RecordLine& record, size_t key_fields = 0,
                            Case letters = Case::exact);

// Puts a record in the place of those with the same first `key_fields` fields, behind the others. The file is created
// when it is missing.
KOVA_status_t replace_record(const RecordFile& file, const RecordLine& record, size_t key_fields,
                             Case letters = Case::exact);

// Passes every record to `keep`, which may change it and returns whether it stays. Fails when the file is missing.
template <typename Keep>
KOVA_status_t rewrite_records(const RecordFile& file, Keep keep)
{
    RecordUpdate update(file);
    if (!update.read() || update.records().missing())
        return KOVA_STATUS_FAILURE;
    for (RecordLine record : update.records().all())
        if (keep(record))
            update.write(record);
    return update.commit();
}

// Each acts on all records that match the key in any case, and fails when the file is missing.
KOVA_status_t remove_records(const RecordFile& file, const RecordLine& key);
KOVA_status_t set_record_field(const RecordFile& file, const RecordLine& key, size_t field, std::string_view text);
