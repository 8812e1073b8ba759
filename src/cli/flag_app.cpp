#include "cli/flag_app.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "cli/board_job.h"
#include "cli/board_records.h"
#include "cli/command_help.h"
#include "cli/flag_docs.h"
#include "cli/flag_parser.h"
#include "cli/info_options.h"
#include "cli/interrupt.h"
#include "cli/many_boards.h"
#include "cli/part_choice.h"
#include "cli/script_window.h"
#include "cli/terminal.h"
#include "cli/watch_loop.h"
#include "config/app_startup.h"
#include "config/command_line.h"
#include "config/data_folders.h"
#include "config/file_watch.h"
#include "config/job_choices.h"
#include "config/part_database.h"
#include "config/profile.h"
#include "config/program_info.h"
#include "config/regular_file.h"
#include "config/settings_file.h"
#include "engine/flash_pages.h"
#include "engine/job_hex_file.h"
#include "engine/job_messages.h"
#include "engine/probe_time_limit.h"
#include "engine/start_file_check.h"
#include "engine/step_outcome.h"
#include "production/json_line.h"
#include "production/log_summary.h"
#include "serial/serial_devices.h"

namespace {

// A device path's folder, left out of the name a board is shown by.
constexpr std::string_view kDevFolder = "/dev/";

int UsageError(const std::string& text) {
  std::cerr << "pelwick-cli: " << text << '\n' << kHelpHint << '\n';
  return kExitUsage;
}

// "ELF, 2 segments", "Intel HEX": the file's kind as the opening line
// gives it.
std::string FormatText(const JobHexFile& file) {
  std::string text(ImageFormatName(file.format));
  if (file.format == ImageFormat::kElf) {
    text += ", " + std::to_string(file.segments) + (file.segments == 1 ? " segment" : " segments");
  }
  return text;
}

int ListPorts(const FlagRequest& request) {
  const std::vector<SerialPortInfo> ports = ListSerialPorts();
  if (request.json) {
    std::string array = "[";
    for (const SerialPortInfo& port : ports) {
      if (array.size() > 1) array += ",";
      array += JsonLine()
                   .Text("path", port.devicePath)
                   .Text("name", port.name)
                   .Text("by_id", port.ByIdPath())
                   .Text("driver", port.driver)
                   .Flag("usb", port.usb)
                   .Text("vendor_id", port.vendorId)
                   .Text("product_id", port.productId)
                   .Text("manufacturer", port.manufacturer)
                   .Text("product", port.product)
                   .Text("serial_number", port.serialNumber)
                   .str();
    }
    std::cout << array << "]\n";
    return kEndOk;
  }
  for (const SerialPortInfo& port : ports) {
    if (request.quiet) {
      std::cout << port.devicePath << '\n';
      continue;
    }
    std::string line = port.devicePath;
    if (!port.byIdName.empty()) line += "  " + port.ByIdPath();
    const std::string description = port.Description();
    if (!description.empty()) line += "  " + description;
    std::cout << line << '\n';
  }
  if (ports.empty() && !request.quiet) std::cout << "no serial ports found\n";
  return kEndOk;
}

int ListParts(const FlagRequest& request, const std::string& partDbPath) {
  const PartDatabase database(partDbPath);
  const auto names = database.ListPartNames();
  if (!names) {
    std::cerr << "pelwick-cli: the part database \"" << partDbPath
              << "\" can not be read: re-install pelwick\n";
    return kEndFileOpen;
  }
  std::string array = "[";
  for (const std::string& name : *names) {
    std::uint32_t romStart = 0;
    std::uint32_t romEnd = 0;
    std::uint32_t kStart = 0;
    const bool known = database.ReadPartNumber(name, "ROMStart", "", romStart) &&
                       database.ReadPartNumber(name, "ROMEnd", "", romEnd) &&
                       database.ReadPartNumber(name, "KStart", "", kStart);
    if (request.json) {
      JsonLine part;
      part.Text("name", name);
      if (known)
        part.Number("rom_start", romStart).Number("rom_end", romEnd).Number("k_start", kStart);
      array += (array.size() > 1 ? "," : "") + part.str();
    } else if (request.quiet || !known) {
      std::cout << name << '\n';
    } else {
      std::cout << name << "  flash " << AddressText(romStart) << "-" << AddressText(romEnd)
                << ", boot loader from " << AddressText(kStart) << '\n';
    }
  }
  if (request.json) std::cout << array << "]\n";
  return kEndOk;
}

// pelwick-cli log FILE: the job log summed up.
int SummarizeLog(const FlagRequest& request) {
  std::string content;
  switch (ReadRegularFile(request.file, content)) {
    case ReadOutcome::kRead:
      break;
    case ReadOutcome::kMissing:
      std::cerr << "pelwick-cli: the job log \"" << request.file << "\" does not exist\n";
      return kEndFileOpen;
    case ReadOutcome::kUnreadable:
      std::cerr << "pelwick-cli: the job log \"" << request.file
                << "\" can not be read: it is not a file this user may read\n";
      return kEndFileOpen;
  }
  const LogSummary summary = SummarizeJobLog(content);
  std::cout << (request.json ? LogSummaryJson(summary) + "\n" : LogSummaryText(summary));
  return kEndOk;
}

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}

// Whether two paths reach the same device (a by-id link and its target).
bool SameDevice(const std::string& a, const std::string& b) {
  std::error_code firstError;
  std::error_code secondError;
  const std::filesystem::path first = std::filesystem::weakly_canonical(a, firstError);
  const std::filesystem::path second = std::filesystem::weakly_canonical(b, secondError);
  return firstError || secondError ? a == b : first == second;
}

// A bare name is a device's (board1 is /dev/board1); when no such device
// exists but a file of that name is here (a simulated board's terminal),
// the error that points to it, else "".
std::string LocalFileMeant(const std::string& given, const std::string& devicePath) {
  std::error_code error;
  if (given == devicePath || given.find('/') != std::string::npos ||
      std::filesystem::exists(devicePath, error) || !std::filesystem::exists(given, error)) {
    return "";
  }
  return devicePath + " does not exist (did you mean ./" + given + "?)";
}

// One job on the board, from the request and the settings file's defaults.
class FlagJob {
 public:
  FlagJob(const FlagRequest& request, std::string programDir)
      : request_(request), programDir_(std::move(programDir)) {}

  int Run() {
    settings_.ProgramDir = programDir_;
    settings_.SettingsPath = request_.settingsName ? SettingsPathFromName(*request_.settingsName)
                                                   : DefaultSettingsPath(programDir_);
    settings_.PartDbPath = FindPartDatabase(settings_.SettingsPath, programDir_);
    if (const int status = CheckRequest(); status != kEndOk) return status;
    if (!PartDatabase(settings_.PartDbPath).PartDatabaseExists()) {
      std::cerr << PartDbMissingStartupText(settings_.PartDbPath) << '\n';
      return kEndFileOpen;
    }
    if (request_.part) {
      const PartChoice part = ChoosePart(settings_.PartDbPath, *request_.part);
      if (!part.error.empty()) return UsageError(part.error);
      settings_.Part = part.name;
    }
    records_.emplace(request_, settings_.Part, settings_.PartDbPath);
    if (request_.command == Command::Write) {
      if (const int status = CheckFile(); status != kEndOk) return status;
    }
    if (const RecordOutcome refusal = records_->Check(file_.get()); !refusal.Ok()) {
      std::cerr << "pelwick-cli: " << refusal.message << '\n';
      return refusal.status;
    }
    if (request_.save) Save();
    if (request_.watch) return Watch();
    return many_ ? RunOnBoards() : RunOnBoard();
  }

 private:
  // Usage errors that only the settings file can show, and the ports.
  int CheckRequest() {
    const Profile file = Profile::Read(settings_.SettingsPath);
    LoadSettings(settings_, file, {});
    std::vector<std::string> ports = request_.ports;
    if (ports.empty()) {
      const std::string stored = StoredSetting(file, &DownloadSettings::Port).value_or("");
      if (stored.empty()) {
        return UsageError(std::string(CommandRowOf(request_.command).name) +
                          " needs --port PORT (pelwick-cli ports lists them)");
      }
      ports.push_back(stored);
    }
    const bool needsPart = request_.command != Command::Run;
    if (needsPart && !request_.part &&
        StoredSetting(file, &DownloadSettings::Part).value_or("").empty()) {
      return UsageError(std::string(CommandRowOf(request_.command).name) +
                        " needs --part PART (pelwick-cli parts lists them)");
    }
    if (const int status = ResolvePorts(ports); status != kEndOk) return status;
    settings_.Port = boards_.front().devicePath;
    if (request_.baud) settings_.Baud = *request_.baud;
    if (request_.part) settings_.Part = *request_.part;
    if (request_.runAddress) settings_.Address = *request_.runAddress;
    return kEndOk;
  }

  // The job's choices: the settings file's port, baud rate, part and run
  // address unless the flags name them; the rest from the flags alone.
  JobChoices Choices() const {
    JobChoices choices = JobChoicesFrom(settings_);
    choices.massErase = request_.massErase;
    choices.program = true;
    choices.verify = !request_.noVerify;
    choices.onlyChanged = request_.onlyChanged || onlyChangedFromNowOn_;
    choices.pack = request_.pack;
    choices.retries = request_.retries.value_or(kFlagFormRetries);
    choices.protect = false;
    choices.autorun = request_.run;
    // Only --address places a raw binary: a load address stored for
    // another file never does.
    choices.loadAddress = request_.loadAddress;
    choices.rawBinaryHint = kAddressFlagHint;
    return choices;
  }

  // The boards the command works on, in the order given; "all" is every USB
  // serial port present, in the order `ports` lists them.
  int ResolvePorts(const std::vector<std::string>& ports) {
    many_ = ports.size() > 1 || ports.front() == kAllPorts;
    if (ports.front() == kAllPorts) {
      for (const SerialPortInfo& port : ListSerialPorts()) {
        if (port.usb) boards_.push_back({port.name, port.devicePath});
      }
      if (boards_.empty()) {
        std::cerr << "pelwick-cli: --port all: no USB serial port found (pelwick-cli ports lists "
                     "the serial ports)\n";
        return kEndPort;
      }
      return kEndOk;
    }
    for (const std::string& port : ports) {
      PortChoice choice = ResolvePort(port);
      if (choice.ok()) choice.error = LocalFileMeant(port, choice.devicePath);
      if (!choice.ok()) {
        std::cerr << "pelwick-cli: --port " << port << ": " << choice.error << '\n';
        return kEndPort;
      }
      const std::string label =
          port.rfind(kDevFolder, 0) == 0 ? port.substr(kDevFolder.size()) : port;
      boards_.push_back({label, choice.devicePath});
    }
    // The same device twice would be refused as in use by this very run.
    for (std::size_t i = 0; i < boards_.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (SameDevice(boards_[i].devicePath, boards_[j].devicePath)) {
          return UsageError("--port " + ports[j] + " and --port " + ports[i] +
                            " name the same port");
        }
      }
    }
    return kEndOk;
  }

  int CheckFile() {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(request_.file, ec);
    settings_.File = ec ? request_.file : absolute.string();
    records_->ReadFileBefore(settings_.File);
    JobHexFileReading reading = ReadJobHexFile(
        settings_.File, PartBytes(settings_.PartDbPath, settings_.Part), request_.loadAddress);
    if (!reading.Ok() && reading.problem->fault == HexFileFault::kNotAProgram) {
      return UsageError(request_.file + " " + NotAProgramReason(kAddressFlagHint));
    }
    if (reading.Ok() && request_.loadAddress && reading.file.format != ImageFormat::kBinary) {
      return UsageError("--address places a raw binary; " + request_.file + " is an " +
                        std::string(ImageFormatName(reading.file.format)) +
                        " file, placed by its own addresses");
    }
    if (reading.Ok()) {
      if (const RecordOutcome refusal = records_->ReadFileAfter(settings_.File); !refusal.Ok()) {
        std::cerr << "pelwick-cli: " << refusal.message << '\n';
        return refusal.status;
      }
    }
    if (!reading.Ok()) {
      std::cerr << "pelwick-cli: " << reading.problem->Message() << '\n';
      if (request_.json) {
        std::cout << JsonLine()
                         .Text("event", "result")
                         .Number("status", reading.problem->endCode)
                         .Flag("ok", false)
                         .Text("version", kProgramVersion)
                         .Text("message", reading.problem->Message())
                         .str()
                  << '\n';
      }
      return reading.problem->endCode;
    }
    if (!request_.quiet) TellSkippedLines(reading);
    if (!reading.missingEnd.empty()) {
      // Said in every mode, -q too: a file cut short is flashed as it is.
      std::cerr << "pelwick-cli: warning: " << reading.missingEnd << '\n';
      if (request_.json) {
        std::cout << JsonLine().Text("event", "warning").Text("message", reading.missingEnd).str()
                  << '\n';
      }
    }
    TakeFile(std::make_shared<const JobHexFile>(std::move(reading.file)));
    return kEndOk;
  }

  // The file the next job writes, and the range its line tells: where the
  // file lands in the flash window, whatever it was linked at.
  void TakeFile(std::shared_ptr<const JobHexFile> file) {
    std::uint32_t first = UINT32_MAX;
    std::uint32_t last = 0;
    for (const JobRecord& record : file->records) {
      if (record.data.empty()) continue;
      const std::uint32_t offset = record.address % kFlashWindowSize;
      first = std::min(first, offset);
      last = std::max(last, offset + static_cast<std::uint32_t>(record.data.size()) - 1);
    }
    fileFirst_ = first;
    fileLast_ = last;
    file_ = std::move(file);
  }

  // Lines of text in the file (a comment, a build stamp) are skipped: a
  // warning for each of the first few, which -q leaves out.
  void TellSkippedLines(const JobHexFileReading& reading) const {
    const auto warn = [this](const std::string& text) {
      std::cerr << "pelwick-cli: warning: " << text << '\n';
      if (request_.json) {
        std::cout << JsonLine().Text("event", "warning").Text("message", text).str() << '\n';
      }
    };
    for (const JobHexFileReading::SkippedLine& skipped : reading.skippedLines) {
      warn("HEX file " + settings_.File + ", line " + std::to_string(skipped.line) +
           ": not a record, skipped: \"" + skipped.text + "\"");
    }
    if (reading.skippedCount > reading.skippedLines.size()) {
      warn("HEX file " + settings_.File + ": " +
           std::to_string(reading.skippedCount - reading.skippedLines.size()) +
           " more lines that are not records skipped");
    }
  }

  // --save: what this command line named, so a later run (in either form)
  // finds it, in one write. The resolved port, so that "auto" stays the
  // port it found.
  void Save() const {
    using S = DownloadSettings;
    std::vector<SettingField> named;
    if (!request_.ports.empty()) named.emplace_back(&S::Port);
    if (request_.baud) named.emplace_back(&S::Baud);
    if (request_.part) named.emplace_back(&S::Part);
    if (request_.retries) named.emplace_back(&S::Retries);
    if (request_.command == Command::Write) {
      // The file's load address goes with it: --address for a raw binary,
      // none for a file placed by its own addresses.
      named.insert(named.end(), {&S::File, &S::LoadAddress, &S::Verify, &S::Pack, &S::Autorun});
      if (request_.runAddress) named.emplace_back(&S::Address);
    }
    DownloadSettings saved = settings_;
    StoreJobChoices(Choices(), saved);
    // The records' files as absolute paths, so that a run from another
    // folder (or the window) keeps the same ones.
    if (request_.logPath) {
      named.emplace_back(&S::LogFile);
      saved.LogFile = AbsolutePath(*request_.logPath);
    }
    if (request_.serialAddress) {
      named.insert(named.end(), {&S::SerialAddress, &S::SerialCounter, &S::SerialFormat});
      saved.SerialAddress = AddressText(*request_.serialAddress);
      saved.SerialCounter = AbsolutePath(request_.serialCounter.value_or(""));
      saved.SerialFormat = request_.serialFormat.value_or("u32le");
    }
    for (const SettingRow* row : SaveSettings(saved, kSavedByFlagForm, named)) {
      std::cerr << "pelwick-cli: could not write [" << row->section << "] " << row->key
                << " to the settings file \"" << settings_.SettingsPath << "\"\n";
    }
  }

  BoardJobPlan Plan() const {
    BoardJobPlan plan;
    plan.command = request_.command;
    plan.choices = Choices();
    plan.file = file_;
    plan.probeLimit = UnattendedProbeTimeLimit(std::cerr);
    return plan;
  }

  ScriptOutput Output() const {
    ScriptOutput mode;
    mode.quiet = request_.quiet;
    mode.verbose = request_.verbose;
    mode.json = request_.json;
    return mode;
  }

  int RunOnBoard() {
    LoaderFlags flags;
    // From the first line on, Ctrl-C stops the job rather than the program.
    const InterruptStop interrupt(flags.stop);
    return RunOnBoard(flags, interrupt);
  }

  // `interrupt` requests flags.stop. `summary`, when given, gets the job's.
  int RunOnBoard(LoaderFlags& flags, const InterruptStop& interrupt,
                 JobSummary* summary = nullptr) {
    ScriptOutput mode = Output();
    mode.progressBar = StandardErrorIsTerminal();
    if (request_.command != Command::Run) {
      mode.waitingPort = boards_.front().label;
      mode.waitingBaud = settings_.Baud;
    }
    ScriptWindow window(std::cout, std::cerr, mode);
    IntroduceFile(window);
    window.Say(PortText(settings_.Port), PortEvent(window).Text("port", settings_.Port));
    BoardJobPlan plan = Plan();
    BoardRecords::Board record;
    int status = records_->BeforeBoard(plan, window, record);
    if (status == kEndOk) status = RunBoardJob(plan, flags, window, &interrupt);
    status = records_->AfterBoard(status, window, record);
    window.Finish(
        status, status == kEndOk ? DoneText(request_.command, request_.run, window.Summary()) : "");
    if (status != kEndOk && !request_.json) {
      std::cerr << "pelwick-cli: " << CommandRowOf(request_.command).name
                << (status == kEndStopped ? " stopped" : " failed") << " (exit status " << status
                << ")\n";
    }
    if (summary) *summary = window.Summary();
    return status;
  }

  int RunOnBoards() {
    StopRequest interrupted;
    const InterruptStop interrupt(interrupted);
    return RunOnBoards(interrupt);
  }

  // `summaries`, when given, gets each board's job summary in port order.
  int RunOnBoards(const InterruptStop& interrupt, std::vector<JobSummary>* summaries = nullptr) {
    ManyBoardsRun run;
    run.plan = Plan();
    run.boards = boards_;
    run.run = request_.run;
    run.stopOnFirstFailure = request_.stopOnFirstFailure;
    run.output = Output();
    run.live = !request_.json && !request_.quiet && !request_.verbose && StandardOutputIsTerminal();
    run.interrupt = &interrupt;
    run.summaries = summaries;
    ScriptWindow front(std::cout, std::cerr, Output());
    IntroduceFile(front);
    run.records = &*records_;
    run.introduce = [this](ScriptWindow& window, const BoardPort& board) {
      window.Say(PortText(board.devicePath), PortEvent(window).Text("device", board.devicePath));
    };
    return RunManyBoards(run, std::cout, std::cerr);
  }

  // --watch: the first job, then one each time the file is rebuilt. One
  // stop request for the whole watch: Ctrl-C ends the round that runs and
  // the wait for the next.
  int Watch() {
    LoaderFlags flags;  // one board's, kept from round to round
    StopRequest interrupted;
    StopRequest& stop = many_ ? interrupted : flags.stop;
    const InterruptStop interrupt(stop);
    // Set up before the first job, so that a rebuild during it is seen.
    FileWatch watch(settings_.File, stop);
    if (!watch.Ok()) {
      std::cerr << "pelwick-cli: --watch: " << watch.Error() << '\n';
      return kEndFileOpen;
    }
    ScriptWindow front(std::cout, std::cerr, Output());
    WatchLoop loop;
    loop.path = settings_.File;
    loop.read = [this] {
      return ReadJobHexFile(settings_.File, PartBytes(settings_.PartDbPath, settings_.Part),
                            request_.loadAddress, kAddressFlagHint);
    };
    loop.changes = &watch;
    loop.interrupt = &interrupt;
    loop.window = &front;
    loop.runRound = [&](int round, std::shared_ptr<const JobHexFile> file) {
      if (file) TakeFile(std::move(file));
      // A mass erase leaves no page to compare.
      onlyChangedFromNowOn_ = round > 1 && !request_.massErase;
      std::vector<JobSummary> summaries(1);
      WatchRound result;
      result.status = many_ ? RunOnBoards(interrupt, &summaries)
                            : RunOnBoard(flags, interrupt, summaries.data());
      // The worker sets the stop as it goes; only Ctrl-C ends the watch (the
      // loop asks Caught() after this, so one that comes now still does).
      if (!interrupt.Caught()) stop.Clear();
      result.boards = static_cast<int>(summaries.size());
      for (const JobSummary& summary : summaries) {
        if (result.status == kEndOk) result.pagesWritten += summary.pagesWritten;
        result.seconds = std::max(result.seconds, summary.seconds);
      }
      return result;
    };
    return RunWatchLoop(loop);
  }

  void IntroduceFile(ScriptWindow& window) {
    if (request_.command != Command::Write) return;
    window.Say("file " + settings_.File + " (" + FormatText(*file_) +
                   "): " + std::to_string(file_->totalBytes) + " bytes at " +
                   AddressText(fileFirst_) + "-" + AddressText(fileLast_),
               window.Event("file")
                   .Text("path", settings_.File)
                   .Text("format", std::string(ImageFormatName(file_->format)))
                   .Number("bytes", file_->totalBytes)
                   .Number("first", fileFirst_)
                   .Number("last", fileLast_));
  }

  // "port /dev/ttyUSB0 at 115200 baud, part TOLM3107: waiting for the
  // board's boot loader".
  std::string PortText(const std::string& device) const {
    std::string text = "port " + device + " at " + settings_.Baud + " baud";
    if (request_.command != Command::Run) {
      text += ", part " + settings_.Part + ": waiting for the board's boot loader";
    }
    return text;
  }

  // The port event without the port itself, which a board of several has
  // as its tag.
  JsonLine PortEvent(const ScriptWindow& window) const {
    JsonLine event = window.Event("port");
    event.Text("baud", settings_.Baud);
    if (request_.command != Command::Run) event.Text("part", settings_.Part);
    return event;
  }

  const FlagRequest& request_;
  const std::string programDir_;
  DownloadSettings settings_;
  std::vector<BoardPort> boards_;
  bool many_ = false;  // several boards, or all there are
  std::shared_ptr<const JobHexFile> file_;
  std::optional<BoardRecords> records_;  // the job log and serial numbers
  // The file's first and last byte in the flash window.
  std::uint32_t fileFirst_ = 0;
  std::uint32_t fileLast_ = 0;
  bool onlyChangedFromNowOn_ = false;  // --watch: every round after the first
};

}  // namespace

int RunFlagForm(std::span<const char* const> args) {
  const FlagParse parse = ParseFlags(args);
  if (!parse.error.empty()) return UsageError(parse.error);
  const FlagRequest& request = parse.request;
  if (request.help || request.command == Command::Help) {
    const Command topic = request.command == Command::Help ? request.helpTopic : request.command;
    std::cout << (topic == Command::None ? CliHelpText() : CommandHelpText(topic));
    return kEndOk;
  }
  if (request.version || request.command == Command::Version) {
    std::cout << kVersionLine << '\n';
    return kEndOk;
  }
  switch (request.command) {
    case Command::Ports:
      return ListPorts(request);
    case Command::Log:
      return SummarizeLog(request);
    case Command::Parts: {
      const std::string programDir = ProgramDirectory();
      return ListParts(request, FindPartDatabase(DefaultSettingsPath(programDir), programDir));
    }
    default:
      return FlagJob(request, ProgramDirectory()).Run();
  }
}
