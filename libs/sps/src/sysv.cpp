/*
 * Lists the System V shared-memory segments and tells whether a process is still the one that was
 * recorded, both by reading Linux's /proc files. list_segments turns /proc/sysvipc/shm into
 * entries, finding its columns by their titles. read_stat pulls a process's state letter and start
 * time out of /proc/<pid>/stat. process_start records that start time, and process_alive later
 * compares it with the current one, so a reused process id is not taken for the original owner.
 */
#include "sps/sysv.hpp"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

#include "sps/types.hpp"

namespace sps::sysv {

// Throws when the file cannot be opened and when the title line lacks any of the four columns. A
// file with no title line at all gives an empty list.
std::vector<SegmentEntry> list_segments() {
    std::ifstream in("/proc/sysvipc/shm");
    if (!in) throw error("cannot read the system's list of shared-memory segments (/proc/sysvipc/shm)");
    std::string line;
    if (!std::getline(in, line)) return {};
    // Find the columns by their titles rather than trusting their order.
    int col_id = -1, col_size = -1, col_cpid = -1, col_cuid = -1;
    {
        std::istringstream words(line);
        std::string word;
        for (int i = 0; words >> word; ++i) {
            if (word == "shmid") col_id = i;
            else if (word == "size") col_size = i;
            else if (word == "cpid") col_cpid = i;
            else if (word == "cuid") col_cuid = i;
        }
    }
    if (col_id < 0 || col_size < 0 || col_cpid < 0 || col_cuid < 0)
        throw error("unexpected title line in /proc/sysvipc/shm");
    std::vector<SegmentEntry> out;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        SegmentEntry e;
        bool ok = true;
        // Columns other than the four wanted are read and ignored. A number that does not parse or
        // does not fit makes the std::sto* call throw, and that drops the whole row rather than
        // keeping a half-filled entry. A row is kept only when it parsed and its id is not
        // negative.
        for (int i = 0; words >> word; ++i) {
            try {
                if (i == col_id) e.shmid = std::stoi(word);
                else if (i == col_size) e.size = static_cast<std::size_t>(std::stoull(word));
                else if (i == col_cpid) e.creator = static_cast<pid_t>(std::stol(word));
                else if (i == col_cuid) e.creator_uid = static_cast<uid_t>(std::stoul(word));
            } catch (const std::exception&) {
                ok = false;
                break;
            }
        }
        if (ok && e.shmid >= 0) out.push_back(e);
    }
    return out;
}

namespace {
struct ProcStat {
    char state = 0;
    std::uint64_t start = 0;
};

// Returns state 0 and start 0 for a non-positive pid, an unreadable file or a line without ')'.
// Callers read start 0 as "unknown".
ProcStat read_stat(pid_t pid) {
    ProcStat st;
    if (pid <= 0) return st;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!in || !std::getline(in, text)) return st;
    // The command name (field 2) may hold blanks and parentheses: count fields after the last ')'.
    auto close = text.rfind(')');
    if (close == std::string::npos) return st;
    std::istringstream words(text.substr(close + 1));
    std::string word;
    // Counting starts at 3 because the text after the last ')' begins with the state field. Field
    // 22 is the start time in clock ticks since boot, per proc(5), and the loop stops there.
    for (int field = 3; words >> word; ++field) {
        if (field == 3) {
            st.state = word[0];
        } else if (field == 22) {
            try {
                st.start = std::stoull(word);
            } catch (const std::exception&) {
                st.start = 0;
            }
            break;
        }
    }
    return st;
}
}  // namespace

std::uint64_t process_start(pid_t pid) { return read_stat(pid).start; }

bool process_alive(pid_t pid, std::uint64_t start) {
    if (pid <= 0) return false;
    // Signal 0 only probes for the process. EPERM means it exists but belongs to another user, so
    // it still counts as present.
    if (::kill(pid, 0) != 0 && errno != EPERM) return false;
    ProcStat st = read_stat(pid);
    // A zombie has ended; a /proc we cannot read proves nothing; another start time is
    // another process that was given the same id.
    if (st.state == 'Z' || st.state == 'X') return false;
    // For example, a recorded start of 1234 against a current 5678 gives false: another process
    // got the id. A start of 0 on either side cannot be compared, so it gives true.
    return start == 0 || st.start == 0 || st.start == start;
}

}  // namespace sps::sysv
