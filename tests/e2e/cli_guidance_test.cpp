// What pelwick-cli tells a user who is finding their way: command words
// that are never taken for a settings file, help for one command, what
// a mistyped word was likely meant to be, the parts before the board is
// reset, and how long the wait for a boot loader has lasted.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <sstream>

#include "e2e/cli_job.h"

namespace {

using namespace std::chrono_literals;

const std::string kCli = PELWICK_BIN_DIR "/pelwick-cli";
const std::vector<HexRec> kOnePage = {{0x0000, Pattern(16, 1)}};

// Runs pelwick-cli in the folder `dir`, as a user who typed `args` there.
Program::Result RunIn(const std::string& dir, const std::vector<std::string>& args,
                      std::chrono::milliseconds limit = 20s) {
  std::string command = "cd \"$1\" && shift && exec \"$@\"";
  std::vector<std::string> argv = {"/bin/sh", "-c", command, "sh", dir, kCli};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, {}, limit);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool HasLine(const std::string& text, const std::string& line) {
  const auto lines = Lines(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A lone command word is the command, whatever folder it is typed in: it
// opens no port and writes no settings file there.
TEST(CliGuidance, CommandWordsAreNeverSettingsNames) {
  TempDir dir;
  const auto fullHelp = RunProgram({kCli, "--help"});
  ASSERT_EQ(fullHelp.exitCode, 0);
  const auto version = RunProgram({kCli, "--version"});
  ASSERT_EQ(version.exitCode, 0);
  const auto writeHelp = RunProgram({kCli, "write", "--help"});
  ASSERT_EQ(writeHelp.exitCode, 0);
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"help"}, fullHelp.out},
      {{"version"}, version.out},
      {{"help", "write"}, writeHelp.out},
      {{"help", "--help"}, fullHelp.out},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + (c.args.size() > 1 ? c.args[1] : ""));
    const auto run = RunIn(dir.Path(), c.args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  EXPECT_NE(fullHelp.out.find("help.ini"), std::string::npos)
      << "the help tells the two forms apart";
}

// A settings file may still bear a command's name: given with its ".ini"
// or a folder, it is the settings-file form's.
TEST(CliGuidance, SettingsFileNamedLikeACommand) {
  for (const std::string name : {"help.ini", "./version"}) {
    SCOPED_TRACE(name);
    Board board;
    ASSERT_TRUE(board.Started());
    const std::string hex = WriteHex(board, "a.hex", kOnePage);
    const auto run = RunIn(
        board.Dir(),
        {name, "af=" + hex, "ap=TOLM3107", "cp=" + board.Link(), kUnhurriedRate, "fv=y", "rr=n"},
        60s);
    board.Stop();
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(board.Dump() == FlashAfter(kOnePage));
    const std::string stored = name.ends_with(".ini") ? name : name + ".ini";
    EXPECT_TRUE(std::filesystem::exists(board.Dir() + "/" + stored));
  }
}

// `write --help` is write's usage, what it does and its flags; no flag of
// another command and not the settings-file form.
TEST(CliGuidance, HelpOfOneCommand) {
  const auto full = RunProgram({kCli, "--help"});
  const struct {
    const char* command;
    std::vector<std::string> has;
    std::vector<std::string> lacks;
  } cases[] = {
      {"write",
       {"Usage: pelwick-cli write FILE [FLAGS]", "  --no-verify", "  --no-pack",
        "  -p, --port PORT", "  --run[=ADDR]"},
       {"  --mass", "  --version", "Settings-file form:"}},
      {"erase",
       {"Usage: pelwick-cli erase [FLAGS]", "  --mass"},
       {"  --no-verify", "  --run[=ADDR]"}},
      {"ports",
       {"Usage: pelwick-cli ports [FLAGS]", "  -q, --quiet", "  --json"},
       {"  --part PART"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto run = RunProgram({kCli, c.command, "--help"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const std::string& line : c.has)
      EXPECT_TRUE(HasLine(run.out, line)) << line << "\n" << run.out;
    for (const std::string& line : c.lacks) EXPECT_FALSE(HasLine(run.out, line)) << line;
    EXPECT_LT(Lines(run.out).size(), Lines(full.out).size());
  }
}

// Misspelt words get the word they were likely meant to be, a part name
// any letter case; none of it opens the port or writes a file.
TEST(CliGuidance, MistypedWordsGetASuggestion) {
  Board board;
  ASSERT_TRUE(board.Started());
  const std::string hex = WriteHex(board, "a.hex", kOnePage);
  const std::string parts =
      "it holds TOLM3101, TOLM3102, TOLM3103, TOLM3104, TOLM3105, TOLM3106, TOLM3107, TOLM3108";
  const std::vector<std::string> job = {"--port", board.Link(), "--settings", board.Dir() + "/run"};
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"wrte"}, "unknown command \"wrte\" (did you mean write?)"},
      {{"hlep"}, "unknown command \"hlep\" (did you mean help?)"},
      {{"wirte", hex}, "unknown command \"wirte\" (did you mean write?)"},
      {{"help", "pats"}, "help: unknown command \"pats\" (did you mean parts?)"},
      {{"write", hex, "--prot", "x"}, "unknown flag --prot (did you mean --port?)"},
      {{"write", hex, "--no-verfy"}, "unknown flag --no-verfy (did you mean --no-verify?)"},
      {{"write", hex, "--only-chnaged"},
       "unknown flag --only-chnaged (did you mean --only-changed?)"},
      {{"write", hex, "--zzz"}, "unknown flag --zzz"},
      {{"write", hex, "--part", "TOLM3017"},
       "--part TOLM3017: not a part of the part database (did you mean TOLM3107?); " + parts},
      {{"write", hex, "--part", "TOLM9999"},
       "--part TOLM9999: not a part of the part database; " + parts},
      {{"erase", "--mass", "--part", "tolm31"},
       "--part tolm31: not a part of the part database; " + parts},
      {{"write", hex, "--part", "TOLM3107", "--pack", "--no-pack"},
       "--pack and --no-pack contradict each other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    std::vector<std::string> args = c.args;
    if (args.size() > 1 && args[0] != "help") args.insert(args.end(), job.begin(), job.end());
    const auto run = RunIn(board.Dir(), args);
    EXPECT_EQ(run.exitCode, 64) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "pelwick-cli: " + c.error + "\nTry 'pelwick-cli --help' for more information.\n");
  }
  board.Stop();
  EXPECT_TRUE(board.Log().empty());
  EXPECT_FALSE(std::filesystem::exists(board.Dir() + "/run.ini"));
  EXPECT_FALSE(std::filesystem::exists(board.Dir() + "/wrte.ini"));
}

// A lone word that names a settings file there is stays the settings-file
// form, however close to a command it is.
TEST(CliGuidance, ExistingSettingsFileKeepsItsName) {
  Board board;
  ASSERT_TRUE(board.Started());
  const std::string hex = WriteHex(board, "a.hex", kOnePage);
  WriteFile(board.Dir() + "/wrte.ini", "[Coms]\nPort=" + board.Link() +
                                           "\nBaud=9600\n[pelwick]\nPart=TOLM3107\nFile=" + hex +
                                           "\n[Flash]\nProgram=Yes\nVerify=Yes\n");
  const auto run = RunIn(board.Dir(), {"wrte"}, 60s);
  board.Stop();
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(board.Dump() == FlashAfter(kOnePage));
}

// A part named in any letter case is the database's part; --save stores
// its own spelling.
TEST(CliGuidance, PartNameInAnyLetterCase) {
  Board board;
  ASSERT_TRUE(board.Started());
  const std::string hex = WriteHex(board, "a.hex", kOnePage);
  const auto run = RunProgram({kCli, "write", hex, "--port", board.Link(), "--part", "tolm3107",
                               "--baud", "9600", "--settings", board.Dir() + "/run", "--save"},
                              {}, 60s);
  board.Stop();
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(HasLinesInOrder(run.out, {"port " + board.Link() +
                                        " at 9600 baud, part TOLM3107: waiting for the board's "
                                        "boot loader"}))
      << run.out;
  EXPECT_NE(ReadFile(board.Dir() + "/run.ini").find("Part=TOLM3107\n"), std::string::npos);
  EXPECT_TRUE(board.Dump() == FlashAfter(kOnePage));
}

// A bare port name is a device's; a simulated board's terminal in this
// folder is pointed to rather than taken.
TEST(CliGuidance, PortNameOfAFileHere) {
  Board board;
  ASSERT_TRUE(board.Started());
  const std::string hex = WriteHex(board, "a.hex", kOnePage);
  const std::string name = "pelwick-test-board-" + std::to_string(getpid());
  ASSERT_FALSE(std::filesystem::exists("/dev/" + name));
  std::filesystem::create_symlink(board.Link(), board.Dir() + "/" + name);
  const std::vector<std::string> args = {"write",  hex,    "--part",     "TOLM3107",
                                         "--baud", "9600", "--settings", board.Dir() + "/run",
                                         "--port"};
  std::vector<std::string> bare = args;
  bare.push_back(name);
  const auto refused = RunIn(board.Dir(), bare);
  EXPECT_EQ(refused.exitCode, 4) << refused.out << refused.err;
  EXPECT_EQ(refused.err, "pelwick-cli: --port " + name + ": /dev/" + name +
                             " does not exist (did you mean ./" + name + "?)\n");
  EXPECT_EQ(refused.out, "");

  std::vector<std::string> local = args;
  local.push_back("./" + name);
  const auto flashed = RunIn(board.Dir(), local, 60s);
  board.Stop();
  EXPECT_EQ(flashed.exitCode, 0) << flashed.out << flashed.err;
  EXPECT_TRUE(board.Dump() == FlashAfter(kOnePage));
}

// Lines of text in a HEX file are skipped with a warning that names the
// file and the line, which -q leaves out; the file is flashed whole.
TEST(CliGuidance, TextLinesOfTheFileAreWarnings) {
  const std::vector<HexRec> records = {{0x0000, Pattern(16, 1)}, {0x0200, Pattern(16, 2)}};
  for (const std::string mode : {"", "-q", "--json"}) {
    SCOPED_TRACE(mode);
    Board board;
    ASSERT_TRUE(board.Started());
    const std::string hex = board.Dir() + "/a.hex";
    WriteFile(hex, "# made by a build\n" + HexText({records[0]}, false) + "\x1b[2J\n" +
                       HexText({records[1]}, true));
    std::vector<std::string> args = {
        kCli,       "write",  hex,    "--port",     board.Link(),        "--part",
        "TOLM3107", "--baud", "9600", "--settings", board.Dir() + "/run"};
    if (!mode.empty()) args.push_back(mode);
    const auto run = RunProgram(args, {}, 60s);
    board.Stop();
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::vector<std::string> warnings = {
        "HEX file " + hex + ", line 1: not a record, skipped: \"# made by a build\"",
        "HEX file " + hex + ", line 3: not a record, skipped: \"\\x1B[2J\""};
    if (mode == "-q") {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.err, "pelwick-cli: warning: " + warnings[0] +
                             "\npelwick-cli: warning: " + warnings[1] + "\n");
    }
    if (mode == "--json") {
      const auto lines = Lines(run.out);
      ASSERT_GE(lines.size(), 2u);
      for (std::size_t i = 0; i < 2; ++i) {
        const auto event = nlohmann::json::parse(lines[i]);
        EXPECT_EQ(event["event"], "warning");
        EXPECT_EQ(event["message"], warnings[i]);
      }
    }
    EXPECT_TRUE(board.Dump() == FlashAfter(records));
  }
}

// While no boot loader answers, a log hears every 10 s how long the wait
// has lasted and what to do, --json gets "waiting" events instead, and -q
// nothing of it. The settings-file form tells it on standard error as the
// flag form does and keeps its status lines as they were.
TEST(CliGuidance, WaitingForTheBootLoaderIsTold) {
  const struct {
    const char* mode;  // "" for the settings-file form
    bool line;         // the waiting line on standard error
    bool event;        // a waiting event on standard output
  } cases[] = {
      {"-v", true, false}, {"--json", false, true}, {"-q", false, false}, {"", true, false}};
  struct Running {
    std::unique_ptr<Board> board;
    std::unique_ptr<Program> program;
  };
  std::vector<Running> runs;
  // At once: each waits 11 s for a board that never answers.
  for (const auto& c : cases) {
    Running running;
    running.board = std::make_unique<Board>(std::vector<std::string>{"--asleep"});
    ASSERT_TRUE(running.board->Started());
    const std::string hex = WriteHex(*running.board, "a.hex", kOnePage);
    const std::string settings = running.board->Dir() + "/run";
    const std::string link = running.board->Link();
    running.program = std::make_unique<Program>(
        *c.mode == '\0'
            ? std::vector<std::string>{kCli, settings, "af=" + hex, "cp=" + link, "cb=9600"}
            : std::vector<std::string>{kCli, "write", hex, "--port", link, "--part", "TOLM3107",
                                       "--baud", "9600", "--settings", settings, c.mode},
        std::vector<std::string>{"PELWICK_PROBE_TIMEOUT=11"});
    ASSERT_TRUE(running.program->Started());
    runs.push_back(std::move(running));
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const auto& c = cases[i];
    const bool settingsForm = *c.mode == '\0';
    SCOPED_TRACE(settingsForm ? "settings-file form" : c.mode);
    const auto run = runs[i].program->Finish(60s);
    EXPECT_EQ(run.exitCode, 4) << run.out << run.err;
    const std::string line = std::string(settingsForm ? "" : "pelwick-cli: ") +
                             "waiting for the boot loader on " + runs[i].board->Link() +
                             " at 9600 baud: 10 s; reset the board into its boot loader";
    EXPECT_EQ(HasLine(run.err, line), c.line) << run.err;
    std::size_t told = 0;
    for (std::size_t at = 0;
         (at = run.err.find("waiting for the boot loader", at)) != std::string::npos; ++at) {
      ++told;
    }
    EXPECT_EQ(told, c.line ? 1u : 0u) << run.err;
    if (settingsForm) {
      EXPECT_EQ(run.out.find("waiting"), std::string::npos) << run.out;
      EXPECT_TRUE(HasLinesInOrder(
          run.out, {"Ready @ 9600 baud n,8,1.", "    Press Download and pulse Reset on hardware."}))
          << run.out;
      continue;
    }
    EXPECT_EQ(HasLine(run.out, R"({"event":"waiting","seconds":10})"), c.event) << run.out;
  }
}

}  // namespace

namespace {

// The docs generator takes a flag for what it is, never for the folder to
// write into.
TEST(CliGuidance, DocsGeneratorHelpWritesNothing) {
  TempDir dir;
  const std::string docs = PELWICK_BIN_DIR "/pelwick-docs";
  if (!std::filesystem::exists(docs)) GTEST_SKIP() << "pelwick-docs is not built here";
  const struct {
    const char* arg;
    int status;
  } cases[] = {{"--help", 0}, {"-h", 0}, {"--out", 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    const auto run = RunProgram(
        {"/bin/sh", "-c", "cd \"$1\" && exec \"$2\" \"$3\"", "sh", dir.Path(), docs, c.arg});
    EXPECT_EQ(run.exitCode, c.status) << run.err;
    EXPECT_NE((c.status == 0 ? run.out : run.err).find("Usage: pelwick-docs OUTPUT-FOLDER"),
              std::string::npos);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

}  // namespace

namespace {

// A refused packet and a board that fell silent end alike (their exit
// status), but standard error and the JSON result tell which it was, which
// packet, and what the board holds now.
TEST(CliGuidance, RefusalAndSilenceAreToldApart) {
  const std::string holdsPart = "; the board holds part of the file: write it again";
  // Two writes unpacked, so that one can be refused after the other.
  const std::vector<HexRec> kTwoRecords = {{0x0000, Pattern(16, 1)}, {0x0010, Pattern(16, 2)}};
  const struct {
    const char* name;
    std::vector<std::string> devsim;
    int status;
    std::string text;
    const char* failure;
    const char* board;
  } cases[] = {
      {"first write refused",
       {"--refuse", "W:1"},
       7,
       "the board refused the write at 0x00000 (16 bytes); the pages of the file are erased and "
       "nothing of it is written: write it again",
       "refused",
       "erased"},
      {"second write refused",
       {"--refuse", "W:2"},
       7,
       "the board refused the write at 0x00010 (16 bytes)" + holdsPart,
       "refused",
       "partly-written"},
      {"no answer to the write",
       {"--silent-from", "2"},
       7,
       "no answer from the board after the write at 0x00000 (16 bytes): check the cable and baud "
       "rate" +
           holdsPart,
       "no-answer",
       "partly-written"},
      {"erase refused",
       {"--refuse", "E:1"},
       5,
       "the board refused the erase of the page at 0x00000; pages of the file may be erased, so "
       "the board's program may be incomplete: write the file again",
       "refused",
       "erased"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Board board(c.devsim);
    ASSERT_TRUE(board.Started());
    const std::string hex = WriteHex(board, "a.hex", kTwoRecords);
    const auto run = RunProgram(
        {kCli, "write", hex, "--port", board.Link(), "--part", "TOLM3107", "--baud", "9600",
         "--retries", "0", "--json", "--no-pack", "--settings", board.Dir() + "/run"},
        {}, 60s);
    board.Stop();
    EXPECT_EQ(run.exitCode, c.status) << run.out << run.err;
    EXPECT_TRUE(HasLine(run.err, "pelwick-cli: " + c.text)) << run.err;
    const auto lines = Lines(run.out);
    ASSERT_FALSE(lines.empty());
    nlohmann::json result = nlohmann::json::parse(lines.back());
    EXPECT_EQ(result["event"], "result");
    EXPECT_EQ(result["status"], c.status);
    EXPECT_EQ(result["message"], c.text);
    EXPECT_EQ(result["failure"], c.failure);
    EXPECT_EQ(result["board"], c.board);
  }
}

}  // namespace

namespace {

// A place in the flash is told by its offset in the board's 128 KB window,
// whatever address the file was linked at: the file's range, each packet,
// a resent packet and the failure text of a file linked at 0, at 0x20000
// and at 0x80000 (where the parts' flash is) say the same.
TEST(CliGuidance, PlacesInTheFlashAreWindowOffsets) {
  const std::string resent = "  No answer to the write of 16 bytes at 0x00100: retry 1 of 1.";
  const std::string refused =
      "pelwick-cli: the board refused the write at 0x00110 (16 bytes); the board holds part of "
      "the file: write it again";
  for (const std::uint32_t base : {0x00000u, 0x20000u, 0x80000u}) {
    SCOPED_TRACE(base);
    // The second write is refused; the first goes unanswered once and is
    // sent again.
    Board board({"--refuse", "W:3", "--drop-answer", "2"});
    ASSERT_TRUE(board.Started());
    const std::string hex =
        WriteHex(board, "a.hex", {{base + 0x100, Pattern(16, 1)}, {base + 0x110, Pattern(16, 2)}});
    const auto run = RunProgram(
        {kCli, "write", hex, "--port", board.Link(), "--part", "TOLM3107", "--baud", "9600",
         "--retries", "1", "--no-pack", "-v", "--settings", board.Dir() + "/run"},
        {}, 60s);
    board.Stop();
    EXPECT_EQ(run.exitCode, 7) << run.out << run.err;
    EXPECT_TRUE(HasLinesInOrder(
        run.out,
        {"file " + hex + " (Intel HEX): 32 bytes at 0x00100-0x0011F",
         "  packet E 0x00000 1 bytes: accepted", resent, "  packet W 0x00100 16 bytes: accepted",
         "  packet W 0x00110 16 bytes: refused or unanswered"}))
        << run.out;
    EXPECT_TRUE(HasLine(run.err, refused)) << run.err;
  }
}

}  // namespace
