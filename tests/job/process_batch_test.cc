// Tests of ProcessBatch against a recording record writer and window: counting,
// rejections on the status line and in the log, the clean-up, and what is written.
#include "program/job/process_batch.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "program/layout/database_format.h"
#include "program/platform/job_error.h"
#include "program/records/quoted_fields.h"
#include "tests/records/printable.h"
#include "tests/support/quiet_form_view.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

using test_support::Printable;
using test_support::QuietFormView;

class RecordingWriter : public RecordWriter {
 public:
  void WriteRecord(std::string_view record) override {
    if (fail) throw JobError("cannot write 'BARCODES.DAT': No space left on device");
    records.emplace_back(record);
  }
  // A record handed with its barcode converted must carry the separator and key the
  // record itself gives.
  void WriteParsedRecord(std::string_view record, std::size_t separator,
                         std::uint64_t key) override {
    const std::size_t first = record.find(';');
    EXPECT_EQ(separator, first) << Printable(std::string(record));
    EXPECT_EQ(std::optional(key), ParseBarcodeKey(record.substr(0, first)))
        << Printable(std::string(record));
    ++parsed;
    WriteRecord(record);
  }
  std::vector<std::string> records;
  int parsed = 0;
  bool fail = false;
};

// Records the window calls in the order they come.
class RecordingWindow : public QuietFormView {
 public:
  void SetStatusText(const std::string& text) override { calls.push_back("status " + text); }
  void SetProgressMaximum(std::int64_t) override { calls.push_back("progress"); }
  void SetProgressValue(std::int64_t) override { calls.push_back("progress"); }
  void ProcessPendingEvents() override { calls.push_back("events"); }
  void Repaint() override { calls.push_back("repaint"); }
  // The batch reads the job's options from the job state, never from the window.
  bool Version3Option() const override {
    ADD_FAILURE() << "the window's option read during a batch";
    return true;
  }
  void ShowMessage(const std::string& text, MessageIcon) override {
    calls.push_back("message " + text);
  }
  std::vector<std::string> calls;
};

class ProcessBatchTest : public ::testing::Test {
 protected:
  ProcessBatchTest() : log_(locale_) { log_.Create(SystemFileSystem(), LogPath()); }

  std::string LogPath() const { return folder_ / "ERRORS.LOG"; }

  // Fills slots 1..n and runs one batch.
  bool Run(const std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      state_.BatchLines[static_cast<int>(i) + 1] = lines[i];
    }
    state_.BatchLines.set_upper_bound(static_cast<int>(lines.size()));
    BatchContext context{window_, log_, writer_, locale_};
    return processor_.ProcessBatch(state_, context);
  }

  // The log without the job's header, which this test never writes.
  std::string LogText() {
    log_.Close();
    return test_support::ReadFile(LogPath());
  }

  test_support::TempFolder folder_;
  FixedLocale locale_;
  JobLog log_;
  RecordingWriter writer_;
  RecordingWindow window_;
  BatchState state_;
  BatchProcessor processor_;
};

TEST_F(ProcessBatchTest, EmptyBatchChangesNothing) {
  state_.RecordCount = 7;
  state_.ErrorCount = 2;
  state_.BatchLines[0] = "slot zero";
  EXPECT_FALSE(Run({}));
  EXPECT_EQ(state_.RecordCount, 7);
  EXPECT_EQ(state_.ErrorCount, 2);
  EXPECT_EQ(state_.BatchLines[0], "slot zero");
  EXPECT_TRUE(writer_.records.empty());
  EXPECT_TRUE(window_.calls.empty());
  EXPECT_EQ(LogText(), "");
}

TEST_F(ProcessBatchTest, CleanUpOfAcceptedRecords) {
  struct Case {
    std::string line;
    std::string record;
  };
  const Case kCases[] = {
      {"123;Red;;;Box", "123;Red;Box\r"},
      {"123;Red Box;", "123;Red Box\r"},
      {"123;Red Box; ", "123;Red Box;\r"},
      {"123;  Big   Red  Box  ", "123; Big Red Box\r"},
      {std::string(20, ' ') + "; ;", std::string(20, ' ') + ";\r"},
      {"1 2  3;a  b;;  c;;", "1 2  3;a b; c\r"},
      {"123;Wait\x85", "123;Wait ,\r"},
      {"123;Milk 2 1/2 gal", "123;Milk 2 \x03 gal\r"},
      {"123;_N01 ", "123;\x08\r"},
      {"123;x \xE5  y \xE5", "123;x  y\r"},
      {"123;\x96  1/2", "123;- \x03\r"},
      // Many runs, long ones, runs next to the ends and across 16-byte blocks.
      {"4006381333931;Big   Red  Box;;;;Family Pack;;;   1.99    ;;  ;   x  ",
       "4006381333931;Big Red Box;Family Pack; 1.99 ; ; x\r"},
      {"  7  ;     a    b;;;;;;;;;;;;;;;;;;;;c;d;e  f  g  h  i  j  k  l  m  ;",
       "  7  ; a b;c;d;e f g h i j k l m\r"},
      {"9;a b c d e f g h i j k l m n o p q  r", "9;a b c d e f g h i j k l m n o p q r\r"},
  };
  state_.Options.version3 = false;
  std::vector<std::string> lines;
  for (const Case& c : kCases) lines.push_back(c.line);
  ASSERT_TRUE(Run(lines));
  ASSERT_EQ(writer_.records.size(), std::size(kCases));
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    EXPECT_EQ(writer_.records[i], kCases[i].record)
        << Printable(kCases[i].line) << " gave " << Printable(writer_.records[i]);
    // The slot keeps exactly what was written.
    EXPECT_EQ(state_.BatchLines[static_cast<int>(i) + 1], kCases[i].record);
  }
  EXPECT_TRUE(window_.calls.empty());
}

// A version 3 job hands every record to the writer with the separator and key found by
// the check, whatever the clean-up and the normalisation did behind the barcode.
TEST_F(ProcessBatchTest, Version3RecordsCarryTheirSeparatorAndKey) {
  const std::vector<std::string> lines = {"  0042 ; Milk  \xB0 1/2;;;x",
                                          "18446744073709551615;A - B",
                                          "   ;[Tea]",
                                          "4006381333931;Caf\xE9  _N01 ;;",
                                          "12a;Rejected",
                                          "7; "};
  ASSERT_TRUE(Run(lines));
  EXPECT_EQ(writer_.records, (std::vector<std::string>{"  0042 ; Milk  degrees \x03;x\r",
                                                       "18446744073709551615;A-B\r", "   ;(Tea)\r",
                                                       "4006381333931;Cafe \x08\r", "7;\r"}));
  EXPECT_EQ(writer_.parsed, 5);
}

TEST_F(ProcessBatchTest, RejectionsAreCountedShownLoggedAndEmptied) {
  state_.RecordCount = 998;
  ASSERT_TRUE(Run({"12345;Soup", "12a;Tea", "", "5\"x7\";Frame", "77;Milk"}));

  EXPECT_EQ(state_.RecordCount, 1003);
  EXPECT_EQ(state_.ErrorCount, 3);
  EXPECT_EQ(writer_.records, (std::vector<std::string>{"12345;Soup\r", "77;Milk\r"}));
  EXPECT_EQ(state_.BatchLines[2], "");
  EXPECT_EQ(state_.BatchLines[3], "");
  EXPECT_EQ(state_.BatchLines[4], "");
  EXPECT_EQ(window_.calls,
            (std::vector<std::string>{"status Processing: 1 errors.", "events", "repaint",
                                      "status Processing: 2 errors.", "events", "repaint",
                                      "status Processing: 3 errors.", "events", "repaint"}));
  EXPECT_EQ(LogText(),
            "Record 1,000: Barcode field is non-numeric. Record omitted from output file.\r\n"
            "\"12a;Tea\"\r\n\r\n"
            "Record 1,001: Barcode field cannot be identified. Record omitted from output "
            "file.\r\n"
            "\"\"\r\n\r\n"
            "Record 1,002: Barcode field is non-numeric. Record omitted from output file.\r\n"
            "\"5\"x7\";Frame\"\r\n\r\n");
}

TEST_F(ProcessBatchTest, CountsGoOnAcrossBatchesAndPastSixteenBits) {
  state_.ErrorCount = 1233;
  ASSERT_TRUE(Run({"x"}));
  EXPECT_EQ(window_.calls.front(), "status Processing: 1,234 errors.");

  window_.calls.clear();
  state_.ErrorCount = 40000;
  ASSERT_TRUE(Run({"1;b", "y", "z"}));
  EXPECT_EQ(state_.RecordCount, 4);
  EXPECT_EQ(state_.ErrorCount, 40002);
  EXPECT_EQ(window_.calls[3], "status Processing: 40,002 errors.");
  EXPECT_EQ(writer_.records, std::vector<std::string>{"1;b\r"});
}

TEST_F(ProcessBatchTest, VersionOptionDecidesTheBarcodeRules) {
  state_.Options.version3 = false;
  ASSERT_TRUE(Run({"abc;Soup", "18446744073709551616;Soup"}));
  EXPECT_EQ(writer_.records.size(), 2u);
  state_.Options.version3 = true;
  ASSERT_TRUE(Run({"abc;Soup", "18446744073709551616;Soup", "18446744073709551615;Soup"}));
  EXPECT_EQ(writer_.records.size(), 3u);
  EXPECT_EQ(state_.ErrorCount, 2);
}

TEST_F(ProcessBatchTest, Utf8LinesAreConvertedBeforeValidation) {
  // With the byte-order mark taken for Windows-1252 text, the first barcode would be
  // non-numeric.
  ASSERT_TRUE(
      Run({"\xEF\xBB\xBF"
           "4006381333931;Caf\xC3\xA9 \xE2\x80\x9CNoir\xE2\x80\x9D",
           "12a;Cr\xC3\xA8me", "5;Caf\xE9"}));
  EXPECT_EQ(writer_.records, (std::vector<std::string>{"4006381333931;Cafe Noir\r", "5;Cafe\r"}));
  EXPECT_EQ(LogText(),
            "Record 2: Barcode field is non-numeric. Record omitted from output file.\r\n"
            "\"12a;Cr\xE8me\"\r\n\r\n");
}

// Version 1 takes a line of any length up to the limit of a line.
TEST_F(ProcessBatchTest, LongLinesAreHandledLikeAnyOther) {
  state_.Options.version3 = false;
  std::string line = "4006381333931;";
  std::string expected = line;
  for (int i = 0; i < 25000; ++i) {
    line += "ab  ";
    expected += "ab ";
  }
  line += ";;" + std::string(50, ' ');
  expected += ";";
  ASSERT_GT(line.size(), 100000u);
  ASSERT_TRUE(Run({line}));
  ASSERT_EQ(writer_.records.size(), 1u);
  EXPECT_EQ(writer_.records[0], expected + "\r");
}

std::string Repeated(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// A line longer than a line may be is rejected before any other rule, in both
// versions; in version 3, so is a finished record whose text record would be longer
// than the database takes, after the other rules. The log quotes the line as read, cut
// after 1,024 bytes. The first pass of a job (IsAcceptedLine) counts the same.
TEST_F(ProcessBatchTest, TooLongRecordsAreRejected) {
  const std::string kTooLong =
      "Record is too long for the database. Record omitted from output file.";
  const std::string kNonNumeric = "Barcode field is non-numeric. Record omitted from output file.";
  std::string many_fields = "78;Many";
  for (int i = 0; i < 5000; ++i) many_fields += ";f";
  // As the line reader holds a longer line: its first kMaxLineLength + 1 bytes.
  const std::string held_in_part = "1;" + std::string(kMaxLineLength - 1, 'a');
  const struct {
    const char* name;
    bool version3;
    std::string line;
    // The message, and the line as the log quotes it; empty: accepted.
    std::string message;
    std::string quoted;
  } kCases[] = {
      {"line of the most bytes", false, "1;" + std::string(kMaxLineLength - 2, 'a'), "", ""},
      {"line one byte longer", false, held_in_part, kTooLong, held_in_part.substr(0, 1024) + "..."},
      {"before the other rules", true, "x\t;" + held_in_part, kTooLong,
       ("x\t;" + held_in_part).substr(0, 1024) + "..."},
      {"text record of the most bytes", true, "1;" + std::string(32751, 'a'), "", ""},
      {"text record a cell longer", true, "1;" + std::string(32752, 'a'), kTooLong,
       "1;" + std::string(1022, 'a') + "..."},
      {"normalised beyond the limit", true, "77;" + std::string(12000, '\x85'), kTooLong,
       "77;" + std::string(1021, '\x85') + "..."},
      {"fields aligned beyond the limit", true, many_fields, kTooLong,
       many_fields.substr(0, 1024) + "..."},
      {"UTF-8, quoted as converted", true, "1;" + Repeated("\xC2\xB0", 20000), kTooLong,
       "1;" + std::string(1022, '\xB0') + "..."},
      {"other rules first", true, "x;" + std::string(40000, 'a'), kNonNumeric,
       "x;" + std::string(40000, 'a')},
      {"version 1 takes long records", false, "77;" + std::string(12000, '\x85'), "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string converted;
    std::string fields;
    EXPECT_EQ(IsAcceptedLine(c.line, c.version3, kRecordSeparator, converted, fields),
              c.message.empty());
    std::string line = c.line;
    std::string scratch;
    const LineVerdict verdict = PrepareLine(line, c.version3, kRecordSeparator, scratch);
    EXPECT_EQ(verdict.rule == RejectionRule::kAccepted, c.message.empty());
    if (c.message.empty() || c.quoted.empty()) continue;
    // Logged as a batch logs it.
    test_support::TempFolder folder;
    JobLog log(locale_);
    log.Create(SystemFileSystem(), folder / "ERRORS.LOG");
    BatchState state;
    state.Options.version3 = c.version3;
    state.BatchLines[1] = c.line;
    state.BatchLines.set_upper_bound(1);
    BatchContext context{window_, log, writer_, locale_};
    BatchProcessor processor;
    ASSERT_TRUE(processor.ProcessBatch(state, context));
    log.Close();
    EXPECT_EQ(test_support::ReadFile(folder / "ERRORS.LOG"),
              "Record 1: " + c.message + "\r\n\"" + c.quoted + "\"\r\n\r\n");
  }
  EXPECT_TRUE(writer_.records.empty());
}

TEST_F(ProcessBatchTest, WriterFailureEndsTheBatch) {
  writer_.fail = true;
  EXPECT_THROW(Run({"1;a", "2;b"}), JobError);
  EXPECT_EQ(state_.RecordCount, 1);
}

}  // namespace
}  // namespace corvane
