/*
 * Sums up a job log and shows the sum as tables or as JSON. SummarizeJobLog goes through the
 * content once and counts each line that has a whole-number status into the totals, its day, its
 * file and, if it failed, its end code. Both output functions work from the LogSummary alone, and
 * its sorted maps give the order of the rows. A text field missing from a line becomes an empty
 * key or text, which the day and file tables show as "-".
 */
#include "production/log_summary.h"

#include <algorithm>
#include <set>

#include "production/flat_json.h"
#include "production/json_line.h"

namespace {

// "2026-12-18" from "2026-12-18T01:30:06.123Z".
constexpr std::size_t kDateLength = 10;
// The hash column shows this many digits, enough to tell builds apart.
constexpr std::size_t kShownHashDigits = 12;

// A missing key and a value of another kind both give "", so the callers need not tell them apart.
std::string TextOf(const FlatJsonObject& object, std::string_view key) {
  const auto it = object.find(key);
  return it != object.end() && it->second.kind == FlatJsonValue::Kind::kText ? it->second.text : "";
}

// Integer() turns down a value that is no whole number, so that ends as nullopt just like a
// missing key.
std::optional<std::int64_t> IntegerOf(const FlatJsonObject& object, std::string_view key) {
  const auto it = object.find(key);
  return it == object.end() ? std::nullopt : it->second.Integer();
}

// Pads and never cuts: "ok" at width 6 gets four spaces, while a text of 6 or more bytes comes
// back as it is and may push the next column along.
std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// The ok and failed columns; the failed one padded only when another
// column follows.
std::string TallyColumns(const LogSummary::Tally& tally, bool last) {
  const std::string failed = std::to_string(tally.failed);
  return Padded(std::to_string(tally.ok), 6) + (last ? failed : Padded(failed, 8));
}

}  // namespace

LogSummary SummarizeJobLog(std::string_view content) {
  LogSummary summary;
  std::set<std::uint64_t> serials;
  std::size_t pos = 0;
  while (pos < content.size()) {
    std::size_t end = content.find('\n', pos);
    // A last line without a line break is still read; pos then lands one past the end and the loop
    // stops.
    if (end == std::string_view::npos) end = content.size();
    const std::string_view line = content.substr(pos, end - pos);
    pos = end + 1;
    // Blank lines, also those holding just a carriage return, are passed over without counting as
    // unreadable.
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    const std::optional<FlatJsonObject> object = ReadFlatJsonObject(line);
    const std::optional<std::int64_t> status = object ? IntegerOf(*object, "status") : std::nullopt;
    if (!status) {
      ++summary.unreadableLines;
      continue;
    }
    const bool ok = *status == 0;
    // The same verdict goes once into the total, one day and one file, so the days and the files
    // each add up to the total.
    const auto count = [ok](LogSummary::Tally& tally) { ++(ok ? tally.ok : tally.failed); };
    count(summary.boards);
    // The log's times are in UTC, so a day here is a UTC day: work around local midnight may fall
    // on the neighbouring date.
    count(summary.days[TextOf(*object, "time").substr(0, kDateLength)]);
    // Keyed by content, so the same bytes read from two paths share a row. Lines without a hash
    // gather under the empty key.
    LogSummary::FileTally& file = summary.files[TextOf(*object, "file_sha256")];
    count(file.boards);
    file.path = TextOf(*object, "file");
    if (!ok) {
      LogSummary::Failure& failure = summary.failures[static_cast<int>(*status)];
      ++failure.boards;
      // The last line with this end code decides the wording.
      failure.meaning = TextOf(*object, "meaning");
    }
    // Negative numbers are left out, because the cast below would turn -1 into the largest 64-bit
    // number.
    if (const std::optional<std::int64_t> serial = IntegerOf(*object, "serial");
        serial && *serial >= 0) {
      const auto number = static_cast<std::uint64_t>(*serial);
      ++summary.serialsGiven;
      // insert() tells whether the number is new: 5000, 5001, 5000 gives three given and one
      // repeated, from 5000 to 5001.
      if (!serials.insert(number).second) ++summary.serialsRepeated;
      // value_or lets the first number stand as both lowest and highest; starting from 0 would
      // hold the lowest at 0.
      summary.lowestSerial = std::min(summary.lowestSerial.value_or(number), number);
      summary.highestSerial = std::max(summary.highestSerial.value_or(number), number);
    }
  }
  return summary;
}

std::string LogSummaryText(const LogSummary& summary) {
  std::string text = std::to_string(summary.boards.ok + summary.boards.failed) +
                     " boards: " + std::to_string(summary.boards.ok) + " ok, " +
                     std::to_string(summary.boards.failed) + " failed\n";
  if (summary.unreadableLines > 0) {
    text += std::to_string(summary.unreadableLines) +
            " lines are not a board's record and were left out\n";
  }
  // Without a board the tables would be headings with no rows.
  if (summary.boards.ok + summary.boards.failed == 0) return text;
  text += "\n" + Padded("day", 12) + Padded("ok", 6) + "failed\n";
  for (const auto& [day, tally] : summary.days) {
    text += Padded(day.empty() ? "-" : day, 12) + TallyColumns(tally, true) + "\n";
  }
  // Two more than the digits shown, which leaves a gap before the next column.
  text += "\n" + Padded("file sha256", kShownHashDigits + 2) + Padded("ok", 6) +
          Padded("failed", 8) + "file\n";
  for (const auto& [hash, file] : summary.files) {
    text += Padded(hash.empty() ? "-" : hash.substr(0, kShownHashDigits), kShownHashDigits + 2) +
            TallyColumns(file.boards, false) + (file.path.empty() ? "-" : file.path) + "\n";
  }
  text += "\nserial numbers: ";
  if (summary.serialsGiven == 0) {
    text += "none given\n";
  } else {
    // Both ends are set along with the first number counted, so a count above 0 means they hold a
    // value.
    text += std::to_string(summary.serialsGiven) + " given, " +
            std::to_string(*summary.lowestSerial) + " to " +
            std::to_string(*summary.highestSerial) + "\n";
    if (summary.serialsRepeated > 0) {
      text += "warning: " + std::to_string(summary.serialsRepeated) +
              " numbers were given to more than one board\n";
    }
  }
  if (!summary.failures.empty()) {
    text += "\n" + Padded("end code", 10) + Padded("boards", 8) + "meaning\n";
    for (const auto& [code, failure] : summary.failures) {
      text += Padded(std::to_string(code), 10) + Padded(std::to_string(failure.boards), 8) +
              failure.meaning + "\n";
    }
  }
  return text;
}

std::string LogSummaryJson(const LogSummary& summary) {
  // Joins the rows into a JSON array. An array longer than its opening bracket already has a row
  // and needs a comma; an empty map gives [].
  const auto list = [](const auto& rows, const auto& row) {
    std::string array = "[";
    for (const auto& entry : rows) array += (array.size() > 1 ? "," : "") + row(entry).str();
    return array + "]";
  };
  const std::string days = list(summary.days, [](const auto& entry) {
    return JsonLine()
        .Text("day", entry.first)
        .Number("ok", entry.second.ok)
        .Number("failed", entry.second.failed);
  });
  const std::string files = list(summary.files, [](const auto& entry) {
    return JsonLine()
        .Text("sha256", entry.first)
        .Text("file", entry.second.path)
        .Number("ok", entry.second.boards.ok)
        .Number("failed", entry.second.boards.failed);
  });
  const std::string failures = list(summary.failures, [](const auto& entry) {
    return JsonLine()
        .Number("status", entry.first)
        .Text("meaning", entry.second.meaning)
        .Number("boards", entry.second.boards);
  });
  JsonLine serials;
  serials.Number("given", summary.serialsGiven).Number("repeated", summary.serialsRepeated);
  // The highest is set whenever the lowest is, so one test serves both, and a log without serial
  // numbers leaves both fields out.
  if (summary.lowestSerial) {
    // The casts lose nothing, since SummarizeJobLog takes these numbers from non-negative signed
    // 64-bit values.
    serials.Number("lowest", static_cast<std::int64_t>(*summary.lowestSerial))
        .Number("highest", static_cast<std::int64_t>(*summary.highestSerial));
  }
  // The nested parts go in by Raw, because Text would quote and escape them into plain strings.
  return JsonLine()
      .Number("boards", summary.boards.ok + summary.boards.failed)
      .Number("ok", summary.boards.ok)
      .Number("failed", summary.boards.failed)
      .Number("unreadable_lines", summary.unreadableLines)
      .Raw("days", days)
      .Raw("files", files)
      .Raw("serials", serials.str())
      .Raw("failures", failures)
      .str();
}
