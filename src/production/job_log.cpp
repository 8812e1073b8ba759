/*
 * Turns one JobLogEntry into a line of JSON that ends with a line break, its fields in a fixed
 * order. Fields that may be unknown are left out when empty or unset, so a reader must expect them
 * to be absent. The time goes in as UTC text with milliseconds.
 */
#include "production/job_log.h"

#include <cstdio>

#include "production/json_line.h"

std::string UtcTimeText(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Floored, so the text is not later than the time itself: 06.1239 seconds gives 06.123. A time
  // before 1970 also gets its clock part counted up from midnight.
  const auto ms = floor<milliseconds>(time);
  const auto day = floor<days>(ms);
  const year_month_day date(day);
  const hh_mm_ss clock(ms - day);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                int(clock.minutes().count()), int(clock.seconds().count()),
                int(clock.subseconds().count()));
  return text;
}

std::string JobLogLine(const JobLogEntry& entry) {
  JsonLine line;
  line.Text("time", UtcTimeText(entry.time))
      .Text("host", entry.host)
      .Text("version", entry.version)
      .Text("command", entry.command)
      .Text("port", entry.port);
  if (!entry.portById.empty()) line.Text("port_by_id", entry.portById);
  if (!entry.portSerial.empty()) line.Text("port_serial", entry.portSerial);
  if (!entry.boardId.empty()) line.Text("board", entry.boardId);
  line.Text("part", entry.part);
  // The path alone decides for all four file fields.
  if (!entry.filePath.empty()) {
    line.Text("file", entry.filePath)
        .Text("file_format", entry.fileFormat)
        .Number("file_bytes", static_cast<std::int64_t>(entry.fileBytes))
        .Text("file_sha256", entry.fileSha256);
  }
  // A count of 0 still writes both fields; only an unset one leaves them out.
  if (entry.pagesChecked) {
    line.Number("pages_checked", *entry.pagesChecked)
        .Number("pages_unchanged", entry.pagesUnchanged);
  }
  line.Number("pages_erased", entry.pagesErased)
      .Number("pages_written", entry.pagesWritten)
      .Number("pages_verified", entry.pagesVerified)
      .Number("resent", entry.resent);
  if (entry.serial) line.Number("serial", static_cast<std::int64_t>(*entry.serial));
  line.Number("status", entry.status)
      .Text("meaning", entry.meaning)
      .Flag("ok", entry.status == 0)
      .Real("seconds", entry.seconds);
  return line.str() + "\n";
}
