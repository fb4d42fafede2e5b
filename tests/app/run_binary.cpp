/*
 * Runs the program under test through the shell and turns what it leaves behind into values a test
 * can check. RunQuorvel builds a quoted command line, sends the output streams and the optional
 * screen dump to files in a private temporary directory, and reads them back before that directory
 * is removed. The dump text becomes Snapshot objects, whose lookups take 1-based rows and columns.
 */
#include "app/run_binary.h"

#include "util/utf8.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// A single quote can't be escaped inside single quotes, so each one closes the string, adds \' and
// reopens it: it's becomes 'it'\''s'.
std::string Quote(const std::string &s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

std::string ReadFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::u32string Utf8To32(const std::string &s) { return Utf8ToUtf32(s); }

std::string Utf32To8(const std::u32string &s) { return Utf32ToUtf8(s); }

std::vector<Snapshot> ParseSnapshots(const std::string &text)
{
    std::vector<Snapshot> shots;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line != "=== screen ===") continue;
        Snapshot s;
        // The count is tested before getline, so the loop ends without swallowing the separator
        // line after row 25.
        for (int r = 0; r < 25 && std::getline(in, line); r++) s.rows.push_back(Utf8To32(line));
        std::getline(in, line);  // --- attributes ---
        for (int r = 0; r < 25 && std::getline(in, line); r++) {
            std::vector<uint8_t> a;
            // Two hex digits per cell: "1F07" gives 0x1F, 0x07. An odd last digit is dropped.
            for (size_t i = 0; i + 1 < line.size(); i += 2)
                a.push_back(uint8_t(std::stoi(line.substr(i, 2), nullptr, 16)));
            s.attrs.push_back(a);
        }
        if (std::getline(in, line)) {
            char vis[16] = {0};
            // The width 15 leaves room in vis for the terminating null.
            sscanf(line.c_str(), "--- cursor %d %d %15s", &s.cursorRow, &s.cursorCol, vis);
            s.cursorVisible = std::string(vis) == "visible";
        }
        shots.push_back(std::move(s));
    }
    return shots;
}

}  // namespace

std::string Snapshot::Text(int r, int c, int n) const
{
    return Utf32To8(rows[r - 1].substr(c - 1, n));
}

bool Snapshot::AllAttr(int r, int c, int n, uint8_t a) const
{
    for (int i = 0; i < n; i++)
        if (attrs[r - 1][c - 1 + i] != a) return false;
    return true;
}

int Snapshot::FindRow(const std::string &s) const
{
    for (int r = 1; r <= 25; r++)
        if (Utf32To8(rows[r - 1]).find(s) != std::string::npos) return r;
    return 0;
}

TempDir::TempDir()
{
    // mkdtemp fills in the X's in place, so this must be a writable array.
    char tmpl[] = "/tmp/quorvel-test-XXXXXX";
    path = mkdtemp(tmpl);
}

TempDir::~TempDir()
{
    std::string cmd = "rm -rf " + Quote(path);
    if (system(cmd.c_str()) != 0) {
    }
}

RunResult RunQuorvel(const std::vector<std::string> &args, const std::string &keys)
{
    TempDir tmp;
    std::string cmd = Quote(QUORVEL_BINARY);
    if (!keys.empty()) {
        std::ofstream(tmp.path + "/keys") << keys;
        cmd += " --keys " + Quote(tmp.path + "/keys") + " --dump " + Quote(tmp.path + "/dump");
    }
    for (const std::string &a : args) cmd += " " + Quote(a);
    cmd += " >" + Quote(tmp.path + "/out") + " 2>" + Quote(tmp.path + "/err") + " </dev/null";
    RunResult r;
    int st = system(cmd.c_str());
    // Death by a signal is reported as 128 plus its number, so SIGINT (2) gives 130.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = ReadFile(tmp.path + "/out");
    r.err = ReadFile(tmp.path + "/err");
    // Without keys no dump is requested; the missing file reads as empty text and shots stays
    // empty.
    r.shots = ParseSnapshots(ReadFile(tmp.path + "/dump"));
    return r;
}

std::string Gunzip(const std::string &gzPath, const std::string &dir)
{
    std::string base = gzPath.substr(gzPath.find_last_of('/') + 1);
    // The size test keeps the subtraction from wrapping on short names.
    if (base.size() > 3 && base.compare(base.size() - 3, 3, ".gz") == 0)
        base.resize(base.size() - 3);
    std::string out = dir + "/" + base;
    std::string cmd = "gzip -dc " + Quote(gzPath) + " > " + Quote(out);
    if (system(cmd.c_str()) != 0) return "";
    return out;
}

std::string SourceDir() { return QUORVEL_SOURCE_DIR; }

std::string SamplesDir()
{
    std::string d = SourceDir() + "/../shared/samples";
    struct stat st;
    if (stat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
    return d;
}
