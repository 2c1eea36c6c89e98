// Start-up and data generation end to end: the reference host calls the plug-in under
// Wine, the plug-in talks to the reference application server (started by
// scripts/with-appserver.sh), and the tests read back the window and what the server
// received.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver.h"

namespace kwtest {
namespace {

const std::wstring kTitle = L"員工排班報表";         // frmMain in the installation's language files
const char kProgramLevelText[] = "讀取程式權限";     // ID0012
const char kOperationText[] = "KWTD08員工排班報表";  // program identifier + ID0007

// Each test starts its own host process and judges it from outside, by window texts, the host's
// log and exit code, and the requests the server recorded. The record is read whole each time, so
// a test notes the count before it acts and looks only at the tail.
class StartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = RunningAppServer();
    // GTEST_SKIP in SetUp keeps the test body from running as well, so the tests use server_
    // without checking it again.
    if (!server_.available) GTEST_SKIP() << "no reference server (run under with-appserver.sh)";
  }

  // A tree with language files and client settings for `port` (the server's by default).
  InstallTree tree(const char* name, int port = 0) {
    InstallTree t(name);
    t.copyLanguage("zh");
    // Port 0 stands for the server's own port. Tests that cut the connection pass a Relay's port
    // instead, while the identifier stays that of the server.
    WriteClientSettings(t, port ? port : server_.port, server_.guid);
    return t;
  }

  size_t requestCount() const { return ReadRecordedRequests(server_.recordPath).size(); }
  // The count must come from an earlier requestCount on the same record: the range starts at
  // begin() + count, so a count above the present size would reach past the end.
  std::vector<RecordedRequest> requestsSince(size_t count) const {
    std::vector<RecordedRequest> all = ReadRecordedRequests(server_.recordPath);
    return std::vector<RecordedRequest>(all.begin() + static_cast<long>(count), all.end());
  }

  AppServer server_;
};

// The text the server must receive, compared character by character, blanks included. Each
// condition brings its own leading blank and "and", so " and MH001<='A0010'" follows NC006='1'
// after two blanks; with no conditions the statement ends in three blanks.
std::string MainQuery(const std::string& conditions) {
  return " select MH001,MH002,MH003,MH011,C.MA002 AS MH013,MD002,NC002,NC008,NC004,NC005,NC009 "
         "from DEMO.dbo.WYTMH  left join DEMO.dbo.KOVMA A ON A.MA001=MH013 left join "
         "DEMO.dbo.KOVMA B ON B.MA001=A.MA010 left join DEMO.dbo.KOVMA C ON C.MA001=B.MA006 "
         "left join DEMO.dbo.WYTMD ON MD001=MH014 left join DEMO.dbo.WYTNC ON NC001=MH001 where "
         "exists(select 1 from DEMO.dbo.WYTNC WHERE NC001=MH001 AND NC006='1') AND NC006='1' " +
         conditions + "  ";
}

// The click is posted, not sent: a sent click would hold the test until the handler returned. The
// host must then end with exit code 0, so this is the last step on a window, and log texts written
// at the end can be read after it.
void CloseWindow(Host& host, HWND form) {
  PostMessageW(Child(form, L"btClose"), BM_CLICK, 0, 0);
  EXPECT_EQ(host.wait(), 0) << host.log();
}

TEST_F(StartUp, CaptionStatusBarAndOperationTextsComeFromTheStartUp) {
  InstallTree t = tree("startup");
  // The count is taken before the host starts, because the start-up itself sends the two requests
  // checked below: first the program level, then the company row.
  size_t before = requestCount();
  Host host(t, L"--e4 str:管理員");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  EXPECT_EQ(TextOf(form), kTitle + L"(KWTD08)[台灣範例科技股份有限公司]管理員")
      << "translated caption, program, trimmed company name, host element 4";
  EXPECT_EQ(StatusPanelText(Child(form, L"StatusBar1"), 2), L"127.0.0.1-" + std::to_wstring(server_.port));
  EXPECT_EQ(StatusPanelText(Child(form, L"StatusBar1"), 0), L"Brow");
  // Panel 1 is as wide as the window's outer width less 200 pixels.
  std::vector<int> edges = StatusPanelEdges(Child(form, L"StatusBar1"));
  // A fatal check, since the lines below index the edges. They are right edges counted from the
  // left of the bar, so a panel's width is the difference of two: with an outer width of 800,
  // panel 1 is 600 wide and edges[1] is 640.
  ASSERT_EQ(edges.size(), 3u);
  RECT outer;
  GetWindowRect(form, &outer);
  EXPECT_EQ(edges[0], 40);
  EXPECT_EQ(edges[1] - edges[0], outer.right - outer.left - 200);
  EXPECT_EQ(TextOf(Child(form, L"btDataBring")), L"資料產生");
  EXPECT_EQ(TextOf(Child(form, L"GroupBox1")), L"1.選擇員工 :");

  std::vector<RecordedRequest> requests = requestsSince(before);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GetUserProgramLevel");
  EXPECT_EQ(requests[0].operation, kProgramLevelText);
  EXPECT_EQ(requests[1].method, "GetDataSet");
  EXPECT_EQ(requests[1].operation, kOperationText);
  EXPECT_EQ(requests[1].sql,
            "SELECT ML003,MA001,MA002,MA011 FROM DEMO..ZEBML LEFT JOIN DEMO..ZEBMA ON 1=1  ");
  CloseWindow(host, form);
}

TEST_F(StartUp, NoCompanyRowLeavesEmptyBrackets) {
  InstallTree t = tree("nocompany");
  Host host(t, L"--e2 str:NOCOMPANY --e4 str:U");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  // Element 4 still follows the brackets, so a missing company row empties only the name and does
  // not stop the start-up.
  EXPECT_EQ(TextOf(form), kTitle + L"(KWTD08)[]U");
  CloseWindow(host, form);
}

TEST_F(StartUp, SeveralCompanyRowsGiveTheFirstCompanyName) {
  InstallTree t = tree("manycompanies");
  Host host(t, L"--e2 str:MANYCOMPANY --e4 str:U");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  EXPECT_EQ(TextOf(form), kTitle + L"(KWTD08)[台灣範例科技股份有限公司]U");
  CloseWindow(host, form);
}

// A folder where the template file would be does not fail the start-up quietly: the
// built-in template is kept and the window stays open.
TEST_F(StartUp, FolderNamedLikeTheTemplateKeepsTheBuiltInTemplate) {
  InstallTree t = tree("template-folder");
  // The folder must exist before the host starts, as the template is looked for during the
  // start-up.
  ASSERT_TRUE(CreateDirectoryW(t.path(L"c_rpt\\KWTD08.fr3").c_str(), nullptr));
  Host host(t, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  Sync(form);
  EXPECT_TRUE(IsWindow(form) && IsWindowVisible(form)) << "the start-up went through: " << host.log();
  CloseWindow(host, form);
}

// The modal run disables the host's window, and the call leaves it enabled again.
TEST_F(StartUp, HostWindowIsDisabledWhileTheConditionWindowRuns) {
  InstallTree t = tree("host-disabled");
  Host host(t, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  // The host's window is found by its class name, so a second reference host running at the same
  // time could be taken for this one.
  HWND hostWindow = FindWindowW(L"KwReferenceHost", nullptr);
  ASSERT_NE(hostWindow, nullptr);
  EXPECT_FALSE(IsWindowEnabled(hostWindow));
  CloseWindow(host, form);
  // Read only after CloseWindow has waited for the host to end, when the state after the call has
  // been logged.
  EXPECT_NE(host.log().find("host window enabled=1"), std::string::npos) << host.log();
}

TEST_F(StartUp, UnreachableServerClosesTheWindowAtOnceWithoutAMessage) {
  Relay relay(server_.port);
  // The relay is started only to obtain a port number and is stopped before the host runs, so the
  // plug-in's first connection already fails.
  relay.stop();  // a port where nothing answers any more
  InstallTree t = tree("stopped", relay.port());
  Host host(t, L"");
  std::vector<std::wstring> boxes;
  EXPECT_EQ(host.waitNotingMessageBoxes(&boxes, 30000), 0) << host.log();
  // The text after << is evaluated only when the expectation fails, so boxes.front() is not
  // reached while the list is empty.
  EXPECT_TRUE(boxes.empty()) << "a message box appeared: " << Utf8(boxes.front());
  std::string log = host.log();
  EXPECT_NE(log.find("notify wparam=1"), std::string::npos) << log;
  EXPECT_NE(log.find("notify wparam=0"), std::string::npos) << log;
  // The line end belongs to the searched text: it shows that nothing was appended to the caption,
  // neither program nor company.
  EXPECT_NE(log.find("caption=frmMain\n"), std::string::npos) << "untranslated caption: " << log;
  EXPECT_NE(log.find("quit message: no"), std::string::npos) << "the host is not ended: " << log;
  EXPECT_NE(log.find("done"), std::string::npos);
}

TEST_F(StartUp, StatementsForBoundCombinations) {
  // Each filled field adds one bound, >= for the "a" field and <= for the "b" field. Fields are
  // trimmed first, so three blanks add nothing and " A0003 " gives 'A0003'; a quote is doubled, so
  // B'01 becomes 'B''01'.
  struct Case {
    const wchar_t* fields[6];  // Me1a, me1b, me2a, me2b, me3a, me3b
    std::string conditions;
  } cases[] = {
      {{L"", L"", L"", L"", L"", L""}, ""},
      {{L"", L"A0010", L"", L"", L"", L""}, " and MH001<='A0010'"},
      {{L"A0001", L"A0020", L"D111", L"D222", L"20110101", L"20301231"},
       " and MH001>='A0001' and MH001<='A0020' and MH013>='D111' and MH013<='D222'"
       " and NC002>='20110101' and NC002<='20301231'"},
      {{L"B'01", L"B'01", L"", L"", L"", L""}, " and MH001>='B''01' and MH001<='B''01'"},
      {{L"   ", L" A0003 ", L"", L"", L"", L""}, " and MH001<='A0003'"},
  };
  InstallTree t = tree("statements");
  Host host(t, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  const wchar_t* names[6] = {L"Me1a", L"me1b", L"me2a", L"me2b", L"me3a", L"me3b"};
  // All cases run in one window. Each writes all six fields, the empty ones too, so no bound of
  // the previous case stays behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conditions);
    for (int i = 0; i < 6; ++i)
      SendMessageW(Child(form, names[i]), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.fields[i]));
    size_t before = requestCount();
    std::wstring outcome = GenerateData(host, form);
    // Either outcome will do: the statement is under test here, and whether its bounds match rows
    // depends on the server's data.
    EXPECT_TRUE(outcome == L"報表資料已產生完成！" || outcome == L"查無符合條件的資料！") << Utf8(outcome);
    std::vector<RecordedRequest> requests = requestsSince(before);
    // The count was taken after the window had opened, so the start-up's requests are left out and
    // one press must give exactly one request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].sql, MainQuery(c.conditions));
    EXPECT_EQ(requests[0].operation, kOperationText);
  }
  CloseWindow(host, form);
}

TEST_F(StartUp, DataButtonReportsRowsNoRowsAndDeclines) {
  InstallTree t = tree("databutton");
  Host host(t, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();

  size_t before = requestCount();
  // With IDNO the question itself is the last box, so its text is what GenerateData returns.
  EXPECT_EQ(GenerateData(host, form, IDNO), L"確定要產生報表資料嗎？");
  EXPECT_EQ(requestCount(), before) << "a declined confirmation sends nothing";

  EXPECT_EQ(GenerateData(host, form), L"報表資料已產生完成！");
  // A lower bound of Z9999 lies above the server's employee codes, so the query succeeds but
  // returns no rows.
  SendMessageW(Child(form, L"Me1a"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Z9999"));
  EXPECT_EQ(GenerateData(host, form), L"查無符合條件的資料！");
  // Replaces the Z9999 of the step before; with the same code in both fields the range holds just
  // that code.
  SendMessageW(Child(form, L"Me1a"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"B'01"));
  SendMessageW(Child(form, L"me1b"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"B'01"));
  EXPECT_EQ(GenerateData(host, form), L"報表資料已產生完成！") << "the code holding a quote has rows";
  CloseWindow(host, form);
}

TEST_F(StartUp, ServerLostAfterStartUpShowsTheErrorAndKeepsTheWindow) {
  // The plug-in reaches the server through the relay, so the start-up succeeds and the connection
  // can be cut later without stopping the server that the other tests share.
  Relay relay(server_.port);
  InstallTree t = tree("lost", relay.port());
  Host host(t, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  relay.stop();
  // Posted because the handler opens a modal box that this same thread has to answer; a sent click
  // would wait for the handler and neither side could go on.
  PostMessageW(Child(form, L"btDataBring"), BM_CLICK, 0, 0);
  HWND confirm = host.waitForMessageBox();
  ASSERT_NE(confirm, nullptr);
  AnswerMessageBox(confirm, IDYES);
  HWND error = host.waitForMessageBox(20000);
  ASSERT_NE(error, nullptr);
  std::wstring text = MessageBoxText(error);
  EXPECT_NE(text.find(L"127.0.0.1"), std::wstring::npos) << Utf8(text);
  AnswerMessageBox(error, IDOK);
  EXPECT_TRUE(IsWindowVisible(form)) << "the window stays open";
  CloseWindow(host, form);
}

// Enter on a focused button runs its handler inside the error boundary: the server's error
// is shown, and neither ends the window nor reaches the host.
TEST_F(StartUp, EnterOnTheFocusedDataButtonWithTheServerLostShowsTheErrorAndKeepsTheWindow) {
  Relay relay(server_.port);
  InstallTree t = tree("enter-lost", relay.port());
  Host host(t, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  relay.stop();
  HWND button = Child(form, L"btDataBring");
  // With TRUE as the last parameter, WM_NEXTDLGCTL takes the control to focus from its first one.
  // The form sets the focus itself, since SetFocus cannot reach a window of another process's
  // thread.
  PostMessageW(form, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(button), TRUE);
  Sync(form);
  // Checked before the key is posted: with the focus elsewhere, the test would not show what Enter
  // does on a focused button.
  ASSERT_EQ(host.focus(form), button);
  PostKey(button, VK_RETURN);
  HWND confirm = host.waitForMessageBox();
  ASSERT_NE(confirm, nullptr) << host.log();
  AnswerMessageBox(confirm, IDYES);
  HWND error = host.waitForMessageBox(20000);
  ASSERT_NE(error, nullptr) << host.log();
  std::wstring text = MessageBoxText(error);
  EXPECT_NE(text.find(L"127.0.0.1"), std::wstring::npos) << Utf8(text);
  AnswerMessageBox(error, IDOK);
  EXPECT_TRUE(IsWindowVisible(form)) << "the window stays open";
  // The next press works as before: it asks again.
  PostKey(host.focus(form), VK_RETURN);
  HWND again = host.waitForMessageBox();
  ASSERT_NE(again, nullptr) << host.log();
  EXPECT_EQ(MessageBoxText(again), L"確定要產生報表資料嗎？");
  // Declined, so no further request is tried on the cut connection and no second error box keeps
  // the window from closing.
  AnswerMessageBox(again, IDNO);
  CloseWindow(host, form);
}

// The immediate print entry: the host's conditions, no condition window, no notification.
TEST_F(StartUp, ImmediatePrintUsesTheHostsBoundsUntrimmed) {
  InstallTree t = tree("immediate");
  size_t before = requestCount();
  // A bound of one blank is a bound; Z9999 selects nothing, so no preview and no message.
  Host host(t, L"--entry print --c0 str:Z9999 --c1 str:\" \" --c5 null");
  std::vector<std::wstring> boxes;
  EXPECT_EQ(host.waitNotingMessageBoxes(&boxes, 30000), 0) << host.log();
  EXPECT_TRUE(boxes.empty()) << "a message box appeared: " << Utf8(boxes.front());
  std::string log = host.log();
  EXPECT_EQ(log.find("notify"), std::string::npos) << log;
  std::vector<RecordedRequest> requests = requestsSince(before);
  // The immediate entry sends the same two start-up requests first, so the main query is the
  // third, at index 2.
  ASSERT_EQ(requests.size(), 3u);
  // The blank bound arrives as ' ', where a field of the condition window holding only blanks
  // would add no condition. The Null given for condition 5 adds none either.
  EXPECT_EQ(requests[2].sql, MainQuery(" and MH001>='Z9999' and MH001<=' '"));
}

TEST_F(StartUp, ImmediatePrintWithoutBoundsPreviewsEveryRow) {
  InstallTree t = tree("immediate-all");
  size_t before = requestCount();
  Host host(t, L"--entry print");
  HWND preview = nullptr;
  // The condition also stores the window it finds, so preview is valid once the wait succeeds.
  // Being visible is part of it, as the window can exist before it is shown.
  ASSERT_TRUE(WaitFor(
      [&] { return (preview = FindWindowW(L"TReportPreview", nullptr)) && IsWindowVisible(preview); }, 30000))
      << host.log();
  // Passes both when the condition window does not exist and when it exists but is hidden.
  EXPECT_EQ(FindWindowW(L"TfrmMain", nullptr) ? IsWindowVisible(FindWindowW(L"TfrmMain", nullptr)) : FALSE,
            FALSE)
      << "the condition window is never shown";
  // The call lasts as long as the preview is open, so Escape has to close it before the host can
  // end.
  PostKey(Child(preview, L"PreviewPages"), VK_ESCAPE);
  EXPECT_EQ(host.wait(30000), 0) << host.log();
  EXPECT_EQ(host.log().find("notify"), std::string::npos);
  std::vector<RecordedRequest> requests = requestsSince(before);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].sql, MainQuery(""));
}

TEST_F(StartUp, ImmediatePrintPassesServerErrorsToTheHost) {
  Relay relay(server_.port);
  relay.stop();
  InstallTree t = tree("immediate-stopped", relay.port());
  Host host(t, L"--entry print");
  // Unlike the entry with the condition window, which ends with 0 when the server is unreachable,
  // this one hands the error to the host, which logs it and ends with 3.
  EXPECT_EQ(host.wait(30000), 3) << host.log();
  std::string log = host.log();
  EXPECT_NE(log.find("error: "), std::string::npos) << log;
  EXPECT_NE(log.find("127.0.0.1"), std::string::npos) << log;
  EXPECT_EQ(log.find("notify"), std::string::npos) << log;
}

TEST_F(StartUp, ImmediatePrintChecksItsArrays) {
  // Elements count from 0, so a host array of 6 ends at element 5 and element 6 is the first one
  // missing; likewise a condition array of 5 lacks element 5, the upper bound of the last pair.
  struct Case {
    const wchar_t* args;
    const char* error;
  } cases[] = {
      {L"--entry print --count 6", "error: The host parameter array has no element 6"},
      {L"--entry print --ccount 5", "error: The condition array has no element 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.args));
    InstallTree t = tree("immediate-arrays");
    Host host(t, c.args);
    EXPECT_EQ(host.wait(30000), 3);
    EXPECT_NE(host.log().find(c.error), std::string::npos) << host.log();
  }
  InstallTree t = tree("immediate-null6");
  // Element 6 has to be present, but its value may be Null. Z9999 selects no rows, so no preview
  // opens and the host ends by itself.
  Host host(t, L"--entry print --e6 null --c0 str:Z9999");
  EXPECT_EQ(host.wait(30000), 0) << "element 6 may hold Null: " << host.log();
}

}  // namespace
}  // namespace kwtest
