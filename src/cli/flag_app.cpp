#include "cli/flag_app.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "cli/flag_docs.h"
#include "cli/flag_parser.h"
#include "cli/info_options.h"
#include "cli/json_line.h"
#include "cli/script_window.h"
#include "config/app_startup.h"
#include "config/command_line.h"
#include "config/part_database.h"
#include "config/profile.h"
#include "config/program_info.h"
#include "config/settings_file.h"
#include "engine/job_hex_file.h"
#include "engine/probe_time_limit.h"
#include "engine/serial_thread.h"
#include "engine/worker_context.h"
#include "serial/serial_devices.h"

namespace {

// After the end code the worker still finishes its job (the last lines, the
// port closed); it needs at most a few packet time-outs for that.
constexpr int kMaxSettingLength = 1024;

int UsageError(const std::string& text) {
  std::cerr << "pelwick-cli: " << text << '\n' << kHelpHint << '\n';
  return kExitUsage;
}

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%05X", value);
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
      std::cout << name << "  flash " << Hex(romStart) << "-" << Hex(romEnd)
                << ", boot loader from " << Hex(kStart) << '\n';
    }
  }
  if (request.json) std::cout << array << "]\n";
  return kEndOk;
}

// What the settings file holds for a key, "" when it has none.
std::string StoredSetting(const std::string& path, const char* section, const char* key) {
  return ProfileGetString(path, section, key, "", kMaxSettingLength);
}

// One job on the board, from the request and the settings file's defaults.
class FlagJob {
 public:
  FlagJob(const FlagRequest& request, std::string programDir)
      : request_(request), programDir_(std::move(programDir)) {}

  int Run() {
    settings_.ProgramDir = programDir_;
    settings_.PartDbPath = programDir_ + "kvtchip.ini";
    settings_.SettingsPath = request_.settingsName ? SettingsPathFromName(*request_.settingsName)
                                                   : DefaultSettingsPath(programDir_);
    if (const int status = CheckRequest(); status != kEndOk) return status;
    if (!PartDatabase(settings_.PartDbPath).PartDatabaseExists()) {
      std::cerr << PartDbMissingStartupText(settings_.PartDbPath) << '\n';
      return kEndFileOpen;
    }
    if (request_.command == Command::Write) {
      if (const int status = CheckFile(); status != kEndOk) return status;
    }
    if (request_.save) Save();
    return RunOnBoard();
  }

 private:
  // Usage errors that only the settings file can show, and the port.
  int CheckRequest() {
    LoadSettings(settings_);
    const std::string storedPort = StoredSetting(settings_.SettingsPath, "Coms", "Port");
    const std::string port = request_.port.value_or(storedPort);
    if (port.empty()) {
      return UsageError(std::string(CommandRowOf(request_.command).name) +
                        " needs --port PORT (pelwick-cli ports lists them)");
    }
    const bool needsPart = request_.command != Command::Run;
    if (needsPart && !request_.part &&
        StoredSetting(settings_.SettingsPath, "pelwick", "Part").empty()) {
      return UsageError(std::string(CommandRowOf(request_.command).name) +
                        " needs --part PART (pelwick-cli parts lists them)");
    }
    const PortChoice choice = ResolvePort(port);
    if (!choice.ok()) {
      std::cerr << "pelwick-cli: --port " << port << ": " << choice.error << '\n';
      return kEndPort;
    }
    portPath_ = choice.devicePath;
    settings_.Port = portPath_;
    if (request_.baud) settings_.Baud = *request_.baud;
    if (request_.part) settings_.Part = *request_.part;
    settings_.MassErase = request_.massErase ? "Yes" : "No";
    settings_.Program = "Yes";
    settings_.Verify = request_.noVerify ? "No" : "Yes";
    settings_.OnlyChanged = request_.onlyChanged ? "Yes" : "No";
    settings_.Protect = "No";
    settings_.Autorun = request_.run ? "Yes" : "No";
    if (request_.runAddress) settings_.Address = *request_.runAddress;
    return kEndOk;
  }

  int CheckFile() {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(request_.file, ec);
    settings_.File = ec ? request_.file : absolute.string();
    const JobHexFileReading reading = ReadJobHexFile(settings_.File);
    if (!reading.Ok()) {
      std::cerr << "pelwick-cli: " << reading.problem->Message() << '\n';
      if (request_.json) {
        std::cout << JsonLine()
                         .Text("event", "result")
                         .Number("status", reading.problem->endCode)
                         .Flag("ok", false)
                         .Text("message", reading.problem->Message())
                         .str()
                  << '\n';
      }
      return reading.problem->endCode;
    }
    for (const std::string& warning : reading.warnings) std::cerr << warning << '\n';
    std::uint32_t first = UINT32_MAX;
    std::uint32_t last = 0;
    for (const JobRecord& record : reading.file.records) {
      if (record.data.empty()) continue;
      first = std::min(first, record.address);
      last = std::max(last, record.address + static_cast<std::uint32_t>(record.data.size()) - 1);
    }
    fileBytes_ = reading.file.totalBytes;
    fileFirst_ = first;
    fileLast_ = last;
    return kEndOk;
  }

  // --save: what this command line named, so a later run (in either form)
  // finds it. The resolved port, so that "auto" stays the port it found.
  void Save() {
    std::vector<SettingWrite> writes;
    if (request_.port) writes.push_back({"Coms", "Port", portPath_});
    if (request_.baud) writes.push_back({"Coms", "Baud", *request_.baud});
    if (request_.part) writes.push_back({"pelwick", "Part", *request_.part});
    if (request_.command == Command::Write) {
      writes.push_back({"pelwick", "File", settings_.File});
      writes.push_back({"Flash", "Verify", settings_.Verify});
      writes.push_back({"Run", "Autorun", settings_.Autorun});
      if (request_.runAddress) {
        writes.push_back({"Run", "Address", std::to_string(*request_.runAddress)});
      }
    }
    for (const SettingWrite& write : writes) {
      if (!ProfileWriteString(settings_.SettingsPath, write.section, write.key, write.value)) {
        std::cerr << "pelwick-cli: could not write [" << write.section << "] " << write.key
                  << " to the settings file \"" << settings_.SettingsPath << "\"\n";
      }
    }
  }

  int RunOnBoard() {
    ScriptOutput mode;
    mode.quiet = request_.quiet;
    mode.verbose = request_.verbose;
    mode.json = request_.json;
    mode.progressBar = isatty(STDERR_FILENO) == 1;
    ScriptWindow window(std::cout, std::cerr, mode);
    Introduce(window);

    SettingsStore store(settings_);
    LoaderFlags flags;
    flags.SetFilePath(settings_.File);
    SerialThread worker(flags, window, store);
    worker.SetProbeTimeLimit(UnattendedProbeTimeLimit(std::cerr));
    flags.m_nAutoMode = kAutoModeUnattended;

    int status = 0;
    if (request_.command == Command::Run) {
      flags.m_bRunRequest = 1;
      worker.Resume();
      status = window.WaitForEnd();
    } else {
      status = Session(flags, worker, window);
      if (status == kEndOk && request_.command == Command::Write && request_.massErase) {
        flags.WaitForWindDown(kWindDownLimit);
        window.Say("mass erase done: cycle the board's power; waiting for its boot loader",
                   JsonLine().Text("event", "power-cycle"));
        window.Rearm();
        store.Update([](DownloadSettings& s) { s.MassErase = "No"; });
        status = Session(flags, worker, window);
      }
    }
    flags.WaitForWindDown(kWindDownLimit);
    window.Finish(status, status == kEndOk ? DoneText(window.Summary()) : "");
    if (status != kEndOk && !request_.json) {
      std::cerr << "pelwick-cli: " << CommandRowOf(request_.command).name << " failed (exit status "
                << status << ")\n";
    }
    return status;
  }

  void Introduce(ScriptWindow& window) {
    if (request_.command == Command::Write) {
      window.Say("file " + settings_.File + ": " + std::to_string(fileBytes_) + " bytes at " +
                     Hex(fileFirst_) + "-" + Hex(fileLast_),
                 JsonLine()
                     .Text("event", "file")
                     .Text("path", settings_.File)
                     .Number("bytes", fileBytes_)
                     .Number("first", fileFirst_)
                     .Number("last", fileLast_));
    }
    std::string text = "port " + portPath_ + " at " + settings_.Baud + " baud";
    JsonLine event;
    event.Text("event", "port").Text("port", portPath_).Text("baud", settings_.Baud);
    if (request_.command != Command::Run) {
      text += ", part " + settings_.Part + ": waiting for the board's boot loader";
      event.Text("part", settings_.Part);
    }
    window.Say(text, event);
  }

  // One probe-and-job session; its end code.
  int Session(LoaderFlags& flags, SerialThread& worker, ScriptWindow& window) {
    flags.RequestSession();
    worker.Resume();
    return window.WaitForEnd();
  }

  std::string DoneText(const JobSummary& summary) const {
    char text[160];
    switch (request_.command) {
      case Command::Write: {
        const double kbits =
            summary.seconds > 0 ? summary.bytesWritten * 8 / summary.seconds / 1000 : 0;
        std::snprintf(text, sizeof text, "wrote %u bytes in %.1f s (%.1f kbit/s), %s%s",
                      summary.bytesWritten, summary.seconds, kbits,
                      summary.verified ? "verified" : "not verified",
                      request_.run ? ", program started" : "");
        return text;
      }
      case Command::Erase:
        std::snprintf(text, sizeof text,
                      "erased the whole flash in %.1f s; cycle the board's power before writing",
                      summary.seconds);
        return text;
      case Command::Run:
        return "started the program";
      default:
        return "";
    }
  }

  const FlagRequest& request_;
  const std::string programDir_;
  DownloadSettings settings_;
  std::string portPath_;
  std::uint32_t fileBytes_ = 0;
  std::uint32_t fileFirst_ = 0;
  std::uint32_t fileLast_ = 0;
};

}  // namespace

int RunFlagForm(std::span<const char* const> args) {
  const FlagParse parse = ParseFlags(args);
  if (!parse.error.empty()) return UsageError(parse.error);
  const FlagRequest& request = parse.request;
  if (request.help) {
    std::cout << CliHelpText();
    return kEndOk;
  }
  if (request.version) {
    std::cout << kVersionLine << '\n';
    return kEndOk;
  }
  switch (request.command) {
    case Command::Ports:
      return ListPorts(request);
    case Command::Parts:
      return ListParts(request, ProgramDirectory() + "kvtchip.ini");
    default:
      return FlagJob(request, ProgramDirectory()).Run();
  }
}
