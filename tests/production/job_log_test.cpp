/*
 * Follows a job's log entry from writing to summary. Entry builds a sample record, JobLogLine
 * turns it into one line of JSON, and ReadFlatJsonObject or SummarizeJobLog reads such lines back.
 * AppendWholeLine is tested on real files in a temporary folder, including a last line left
 * without its end. The summary is checked as a structure, as text and as JSON.
 */
#include "production/job_log.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "production/flat_json.h"
#include "production/line_append.h"
#include "production/log_summary.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono;

// Status, serial, hash and day are parameters because the summary groups or counts by them. The
// quotes in the host and the double blank in the board name check that text survives being written
// as JSON and read back.
JobLogEntry Entry(int status, std::optional<std::uint64_t> serial, std::string sha,
                  sys_days day = sys_days{2026y / December / 18}) {
  JobLogEntry entry;
  entry.time = day + 1h + 30min + 6s + 123ms;
  entry.host = "station \"7\"";
  entry.version = "1.0";
  entry.command = "write";
  entry.port = "/dev/ttyUSB0";
  entry.boardId = "TOLM3107 Rev.  I 3";
  entry.part = "TOLM3107";
  entry.filePath = "/build/app.hex";
  entry.fileFormat = "hex";
  entry.fileBytes = 1234;
  entry.fileSha256 = std::move(sha);
  entry.pagesErased = 3;
  entry.pagesWritten = 3;
  entry.pagesVerified = 3;
  entry.serial = serial;
  entry.status = status;
  entry.meaning = status == 0 ? "done" : "port failure";
  entry.seconds = 1.5;
  return entry;
}

TEST(UtcTimeText, WritesIso8601WithMilliseconds) {
  // The fractions 45 ms and 0 ms show that three digits are kept: .045 and .000.
  EXPECT_EQ(UtcTimeText(sys_days{2026y / December / 18} + 1h + 2min + 3s + 45ms),
            "2026-12-18T01:02:03.045Z");
  EXPECT_EQ(UtcTimeText(sys_days{2024y / February / 29} + 23h + 59min + 59s + 999ms),
            "2024-02-29T23:59:59.999Z");
  EXPECT_EQ(UtcTimeText(sys_days{1970y / January / 1}), "1970-01-01T00:00:00.000Z");
}

TEST(JobLogLine, IsOneJsonObjectOnOneLineThatReadsBack) {
  const std::string line = JobLogLine(Entry(0, 1042, "ab12"));
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.back(), '\n');
  // The first line end is also the last character, so no field has broken the line in two.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  const auto object = ReadFlatJsonObject(line.substr(0, line.size() - 1));
  ASSERT_TRUE(object) << line;
  EXPECT_EQ(object->at("time").text, "2026-12-18T01:30:06.123Z");
  EXPECT_EQ(object->at("host").text, "station \"7\"");
  EXPECT_EQ(object->at("board").text, "TOLM3107 Rev.  I 3");
  EXPECT_EQ(object->at("file_sha256").text, "ab12");
  EXPECT_EQ(object->at("file_bytes").Integer(), 1234);
  EXPECT_EQ(object->at("serial").Integer(), 1042);
  EXPECT_EQ(object->at("status").Integer(), 0);
  EXPECT_TRUE(object->at("ok").flag);
  // Unknown facts are left out rather than given empty.
  EXPECT_EQ(object->count("port_by_id"), 0u);
  EXPECT_EQ(object->count("pages_checked"), 0u);
}

TEST(ReadFlatJsonObject, RefusesWhatIsNotOneWholeObject) {
  // Values may be text, numbers, flags or null; arrays and nested objects are refused, as are
  // texts that stop early or go on after the closing brace.
  for (const char* text : {"", "{", "{\"a\":1", "{\"a\":1}x", "[1]", "{\"a\":[1]}",
                           "{\"a\":{\"b\":1}}", "{\"a\":\"x}", "{a:1}", "{\"a\":tru}"}) {
    EXPECT_FALSE(ReadFlatJsonObject(text)) << text;
  }
  const auto object = ReadFlatJsonObject(R"({"a":"x\"y\\z\u00e9","b":-12,"c":false,"d":null})");
  ASSERT_TRUE(object);
  EXPECT_EQ(object->at("a").text, "x\"y\\z\xC3\xA9");
  EXPECT_EQ(object->at("b").Integer(), -12);
  EXPECT_EQ(object->at("c").kind, FlatJsonValue::Kind::kFlag);
  EXPECT_EQ(object->at("d").kind, FlatJsonValue::Kind::kNull);
}

TEST(AppendWholeLine, AppendsLinesAndCutsAwayALineLeftUnfinished) {
  TempDir dir;
  const std::string log = dir.File("jobs.log");
  EXPECT_EQ(CheckLineAppend(log), "");
  EXPECT_EQ(ReadFile(log), "");
  EXPECT_EQ(AppendWholeLine(log, "one\n"), "");
  EXPECT_EQ(AppendWholeLine(log, "two\n"), "");
  EXPECT_EQ(ReadFile(log), "one\ntwo\n");
  // What a program killed in the middle of its append would leave.
  WriteFile(log, "one\ntwo\n{\"time\":\"20");
  // What stands behind the last line end goes before the new line is written: the first 8 bytes
  // stay and the started object is lost.
  EXPECT_EQ(AppendWholeLine(log, "three\n"), "");
  EXPECT_EQ(ReadFile(log), "one\ntwo\nthree\n");
  // A long unfinished line, reaching back over several reads.
  WriteFile(log, "one\n" + std::string(10000, 'x'));
  EXPECT_EQ(AppendWholeLine(log, "four\n"), "");
  EXPECT_EQ(ReadFile(log), "one\nfour\n");
  WriteFile(log, std::string(5000, 'x'));
  // With no line end anywhere the whole content is one unfinished line, so the file starts again
  // from nothing.
  EXPECT_EQ(AppendWholeLine(log, "five\n"), "");
  EXPECT_EQ(ReadFile(log), "five\n");
}

TEST(AppendWholeLine, SaysWhyALogCanNotBeWritten) {
  TempDir dir;
  EXPECT_EQ(CheckLineAppend(dir.File("missing/jobs.log")), "its folder does not exist");
  EXPECT_EQ(AppendWholeLine(dir.File("missing/jobs.log"), "x\n"), "its folder does not exist");
  EXPECT_NE(CheckLineAppend(dir.Path()), "");
}

TEST(SummarizeJobLog, CountsBoardsByDayFileAndEndCode) {
  const sys_days nextDay{2026y / December / 19};
  const std::string content =
      JobLogLine(Entry(0, 1000, "aaaa")) + JobLogLine(Entry(0, 1001, "aaaa")) +
      JobLogLine(Entry(4, 1002, "aaaa")) + JobLogLine(Entry(0, 1003, "bbbb", nextDay)) +
      JobLogLine(Entry(4, std::nullopt, "bbbb", nextDay)) + "not json\n\n";
  // The content holds three boards for the first day and two for the second. Failed board 1002
  // still counts as a serial given, so there are 4 and not 3; the entry without a serial adds
  // none. The text "not json" is the one unreadable line, while the blank line is not counted.
  const LogSummary summary = SummarizeJobLog(content);
  EXPECT_EQ(summary.boards.ok, 3);
  EXPECT_EQ(summary.boards.failed, 2);
  EXPECT_EQ(summary.days.at("2026-12-18").ok, 2);
  EXPECT_EQ(summary.days.at("2026-12-18").failed, 1);
  EXPECT_EQ(summary.days.at("2026-12-19").ok, 1);
  EXPECT_EQ(summary.files.at("aaaa").boards.failed, 1);
  EXPECT_EQ(summary.files.at("bbbb").path, "/build/app.hex");
  EXPECT_EQ(summary.failures.at(4).boards, 2);
  EXPECT_EQ(summary.failures.at(4).meaning, "port failure");
  EXPECT_EQ(summary.serialsGiven, 4);
  EXPECT_EQ(summary.lowestSerial, 1000u);
  EXPECT_EQ(summary.highestSerial, 1003u);
  EXPECT_EQ(summary.serialsRepeated, 0);
  EXPECT_EQ(summary.unreadableLines, 1);

  const std::string text = LogSummaryText(summary);
  EXPECT_NE(text.find("5 boards: 3 ok, 2 failed"), std::string::npos) << text;
  EXPECT_NE(text.find("4 given, 1000 to 1003"), std::string::npos) << text;
  const auto json = nlohmann::json::parse(LogSummaryJson(summary));
  EXPECT_EQ(json["boards"], 5);
  // Index 1 is the later day, so the days come in order of date.
  EXPECT_EQ(json["days"][1]["day"], "2026-12-19");
  EXPECT_EQ(json["failures"][0]["status"], 4);
  EXPECT_EQ(json["serials"]["highest"], 1003);
}

TEST(SummarizeJobLog, WarnsOfANumberGivenTwice) {
  const LogSummary summary =
      SummarizeJobLog(JobLogLine(Entry(0, 7, "a")) + JobLogLine(Entry(0, 7, "a")));
  // Two boards with number 7 make one repetition: the first use does not count.
  EXPECT_EQ(summary.serialsRepeated, 1);
  EXPECT_NE(LogSummaryText(summary).find("given to more than one board"), std::string::npos);
}

}  // namespace
