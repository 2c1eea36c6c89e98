/*
 * Tests TDM, the data module that holds the server connection and the datasets, from reading its
 * settings to loading a reply. Where a test needs settings, it writes QMZClient.Ini into its own
 * installation tree before it builds a TDM, because the constructor takes the address, port and
 * user information from that file and the host globals. The test then calls GetLevel, GetMyDataSet
 * or SetMasterDataSet. LiveServer answers such calls and records each request as a line of JSON to
 * parse back, while FakeServer returns one prepared reply, so that malformed ones can be tried.
 */
#include "server/dm_unit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "base/datetime.h"
#include "base/error.h"
#include "base/errorbox.h"
#include "session/context.h"
#include "tests/appserver/live_server.h"
#include "wire/bytes.h"

namespace kw {
namespace {

using kw::testing::FakeServer;
using kw::testing::LiveServer;

// An installation tree of its own per test: sAppPath points at it.
class DmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter outlives the fixture object, so tests in one process get inst1, inst2 and so on,
    // and none finds a settings file left by another.
    static int n = 0;
    // The closing slash matters: Write() and the directory calls append relative paths directly.
    root_ = kw::testing::TempDir() + "/inst" + std::to_string(++n) + "/";
    ::mkdir(root_.c_str(), 0755);
    ::mkdir((root_ + "c_dsbin").c_str(), 0755);
    ::mkdir((root_ + "Language").c_str(), 0755);
    sAppPath = root_;
    sHostParam5 = "DS";
    sHostParam4 = "使用者";
    sHostParam3 = "p3";
    sProgramId = "KWTD08";
    sDatabaseName = "KWDEMO";
    // The date texts expected in the round-trip test, such as 20110823, depend on this format.
    SetShortDateFormat("YYYYMMDD");
    UnhandledErrorBoxTexts().clear();
    DM = nullptr;
    // UTF-8 with a byte-order mark: without one the files are read in the ANSI code page.
    Write("Language/Language.ini", "\xEF\xBB\xBF[message]\nID0012=讀取權限\n[formcharset]\nMH001=員工編號\n");
  }
  // DM may point at a TDM local to the test body, which is gone by now; clearing it keeps a
  // dangling pointer from reaching the next test.
  void TearDown() override { DM = nullptr; }
  void Write(const std::string& rel, const std::string& text) {
    std::ofstream(root_ + rel, std::ios::binary) << text;
  }
  // Call this before building the TDM that should use it; an existing module keeps the address and
  // port it read. The file is replaced as a whole.
  void Settings(int port, const std::string& guid = kw::testing::kTestGuid) {
    Write("c_dsbin/QMZClient.Ini", "[ServerInformation]\nComputerName=127.0.0.1\nServerName=x\nServerGUID=" +
                                       guid + "\nServerPort=" + std::to_string(port) + "\n");
  }
  std::string root_;
};

TEST_F(DmTest, DefaultsWithoutSettingsFile) {
  TDM dm(nullptr);
  EXPECT_EQ(dm.sc1->address(), "127.0.0.1");
  EXPECT_EQ(dm.sc1->port(), 211);
  EXPECT_TRUE(dm.sc1->serverGuid().isNull());
  EXPECT_FALSE(dm.sc1->connected());
  EXPECT_EQ(dm.iTypeSql, 0);
  // The elements are sHostParam5, sHostParam4 and the operation text, which is empty until a call
  // or setOperationText fills it.
  EXPECT_EQ(dm.vUserInformation, Variant::TextArray({"DS", "使用者", ""}));
  // The datasets and data sources are held by the module, not owned as components.
  ASSERT_EQ(dm.components().size(), 1u);
  EXPECT_EQ(dm.components()[0], dm.sc1);
  EXPECT_EQ(dm.sc1->name(), "sc1");
  const std::pair<std::string, std::string> names[] = {{dm.cdsTmp->name(), "cdsTmp"},
                                                       {dm.dsTmp->name(), "dsTmp"},
                                                       {dm.cdsClone->name(), "cdsClone"},
                                                       {dm.dsResu1->name(), "dsResu1"},
                                                       {dm.cdsResu1->name(), "cdsResu1"}};
  for (const auto& [name, expected] : names) EXPECT_EQ(name, expected);
  EXPECT_EQ(dm.dsTmp->dataSet(), dm.cdsTmp.get());
  EXPECT_EQ(dm.dsResu1->dataSet(), dm.cdsResu1.get());
  EXPECT_FALSE(dm.cdsResu1->active());
}

// "abc" is no number and leaves the default port. 0xD3 is 13 * 16 + 3 = 211, equal to that
// default, so both rows expect 211.
TEST_F(DmTest, PortOfLettersOrHexadecimal) {
  for (const char* port : {"abc", "0xD3"}) {
    Write("c_dsbin/QMZClient.Ini",
          std::string("[ServerInformation]\nComputerName=10.1.2.3\nServerPort=") + port + "\n");
    TDM dm(nullptr);
    EXPECT_EQ(dm.sc1->port(), 211) << port;
    EXPECT_EQ(dm.sc1->address(), "10.1.2.3");
  }
}

// A key that is present but empty differs from a missing file: it does not fall back to 127.0.0.1.
// Construction still succeeds, and the error comes only with the first call.
TEST_F(DmTest, EmptyComputerNameLeavesNoAddressAndConnectingFails) {
  Write("c_dsbin/QMZClient.Ini", "[ServerInformation]\nComputerName=\n");
  TDM dm(nullptr);
  EXPECT_EQ(dm.sc1->address(), "");
  try {
    dm.GetLevel();
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("no server address"), std::string::npos) << e.what();
  }
}

// The GUID is converted after address and port but before the user information is filled. The
// constructor reports the failure in an error box instead of throwing, so the module exists half
// set up.
TEST_F(DmTest, BadGuidIsReportedAndLeavesNoUserInformation) {
  Write("c_dsbin/QMZClient.Ini",
        "[ServerInformation]\nComputerName=10.0.0.9\nServerPort=300\nServerGUID=not-a-guid\n");
  TDM dm(nullptr);
  ASSERT_EQ(UnhandledErrorBoxTexts().size(), 1u);
  EXPECT_NE(UnhandledErrorBoxTexts()[0].find("not-a-guid"), std::string::npos);
  EXPECT_EQ(dm.sc1->address(), "10.0.0.9");  // set before the conversion failed
  EXPECT_EQ(dm.sc1->port(), 300);
  EXPECT_TRUE(dm.vUserInformation.isEmpty());
  EXPECT_THROW(dm.GetLevel(), Error);
  EXPECT_EQ(dm.sc1->connectCount(), 0);  // failed at its first step, before connecting
}

TEST_F(DmTest, GetLevelAcceptsAnyFlagAndSendsTheRequest) {
  LiveServer server;
  Settings(server.port());
  for (const char* user : {"DS", "NN"}) {  // flag "Y" and flag "N"
    sHostParam5 = user;
    TDM dm(nullptr);
    EXPECT_NO_THROW(dm.GetLevel()) << user;
    EXPECT_FALSE(dm.sc1->connected());
  }
  // Both users' requests are in the record; only the first line, the one sent for "DS", is
  // checked.
  std::istringstream lines(server.record());
  std::string line;
  std::getline(lines, line);
  nlohmann::json j = nlohmann::json::parse(line);
  EXPECT_EQ(j["method"], "GetUserProgramLevel");
  // The third element is the text of ID0012 from the Language.ini that SetUp wrote.
  EXPECT_EQ(j["args"][0], nlohmann::json({"DS", "使用者", "讀取權限"}));
  EXPECT_EQ(j["args"][1], nlohmann::json({"DS", "p3", "KWTD08", "KWDEMO"}));
}

// The level travels as the third argument; the first two stand in the places of the user
// information and the request.
std::string ReplyWithLevel(Variant level) {
  Reply r;
  r.args = {Variant::TextArray({"DS", "u", "op"}), Variant::TextArray({"DS", "p3", "KWTD08", "D"}),
            std::move(level)};
  return EncodeReply(r);
}

// GetLevel accepts a zero-based array with text in elements 0 to 8. Each failing row breaks one
// part of that rule, and the last keeps the nine texts but numbers them from 1.
TEST_F(DmTest, GetLevelFailsOnAReplyOfTheWrongForm) {
  std::vector<std::string> nine(9, "Y");
  std::vector<std::string> five(5, "Y");
  Variant numberFirst = Variant::TextArray(nine);
  numberFirst.at(0) = Variant::FromInt32(1);
  Variant nullLater = Variant::TextArray(nine);
  nullLater.at(8) = Variant::Null();
  struct Case {
    const char* name;
    Variant level;
    bool ok;
  } cases[] = {
      {"nine texts", Variant::TextArray(nine), true},
      {"indices 0..4", Variant::TextArray(five), false},
      {"not an array", Variant::FromText("Y"), false},
      {"number in element 0", numberFirst, false},
      {"null in element 8", nullLater, false},
      {"lower bound 1", Variant::FromArray(Variant::TextArray(nine).items(), 1), false},
  };
  for (const auto& c : cases) {
    FakeServer fake(ReplyWithLevel(c.level));
    Settings(fake.port());
    TDM dm(nullptr);
    if (c.ok) EXPECT_NO_THROW(dm.GetLevel()) << c.name;
    else EXPECT_THROW(dm.GetLevel(), Error) << c.name;
  }
}

// Both separating blanks are sent even when the clauses are empty, so the first statement ends in
// two blanks.
TEST_F(DmTest, StatementIsSqlBlankWhereBlankOrder) {
  LiveServer server;
  Settings(server.port());
  TDM dm(nullptr);
  dm.iTypeSql = 1;
  dm.setOperationText("KWTD08報表");
  dm.GetMyDataSet("select MH001 from KWDEMO..WYTMH", "", "");
  dm.GetMyDataSet("select MH001 from KWDEMO..WYTMH", "where MH001='A0001'", "order by MH001");
  std::istringstream lines(server.record());
  std::string a, b;
  std::getline(lines, a);
  std::getline(lines, b);
  nlohmann::json ja = nlohmann::json::parse(a), jb = nlohmann::json::parse(b);
  EXPECT_EQ(ja["sql"], "select MH001 from KWDEMO..WYTMH  ");
  EXPECT_EQ(jb["sql"], "select MH001 from KWDEMO..WYTMH where MH001='A0001' order by MH001");
  // The second element is iTypeSql, set to 1 above.
  EXPECT_EQ(ja["args"][1], nlohmann::json({"DS", 1, "select MH001 from KWDEMO..WYTMH  ", "", ""}));
  EXPECT_EQ(ja["args"][0][2], "KWTD08報表");
  EXPECT_EQ(ja["args"][2], nlohmann::json({{"empty", true}}));
  EXPECT_EQ(ja["args"][3], nlohmann::json({{"empty", true}}));
}

TEST_F(DmTest, AfterAFailedCallTheNextCallConnectsAfreshAndSucceeds) {
  LiveServer server;
  Settings(server.port());
  TDM dm(nullptr);
  EXPECT_THROW(dm.GetMyDataSet("select * from NOPE..T", "", ""), Error);
  EXPECT_FALSE(dm.sc1->connected());
  Variant packet = dm.GetMyDataSet("SELECT ML003 FROM KWDEMO..ZEBML", "", "");
  EXPECT_FALSE(dm.sc1->connected());
  // One connection for the failed call and one for the successful call.
  EXPECT_EQ(dm.sc1->connectCount(), 2);
  dm.cdsTmp->appendData(packet);
  EXPECT_EQ(dm.cdsTmp->fieldByName("ML003").asString(), appserver::kSampleCompanyName);
}

TEST_F(DmTest, UnreachableServerNamesAddressAndPort) {
  int port = kw::testing::UnusedPort();
  Settings(port);
  TDM dm(nullptr);
  try {
    dm.GetMyDataSet("select 1", "", "");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Io);
    EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(port)), std::string::npos) << e.what();
  }
  EXPECT_FALSE(dm.sc1->connected());
  dm.sc1->setAddress("localhost");  // names are never looked up
  EXPECT_THROW(dm.GetMyDataSet("select 1", "", ""), Error);
}

// Failure is told by the return value alone: no exception and no error box.
TEST_F(DmTest, SetMasterDataSetLoadsAndTranslatesOrFailsSilently) {
  {
    Settings(kw::testing::UnusedPort());
    TDM dm(nullptr);
    DM = &dm;
    EXPECT_FALSE(dm.SetMasterDataSet("m", "select 1", "", ""));
    EXPECT_FALSE(dm.cdsResu1->active());
    EXPECT_TRUE(UnhandledErrorBoxTexts().empty());
  }
  LiveServer server;
  Settings(server.port());
  TDM dm(nullptr);
  DM = &dm;
  ASSERT_TRUE(dm.SetMasterDataSet("載入", "select MH001, MH002 from KWDEMO.dbo.WYTMH", "where MH001>='B'",
                                  "order by MH001"));
  EXPECT_TRUE(dm.cdsResu1->active());
  EXPECT_EQ(dm.cdsResu1->recordCount(), 3u);
  EXPECT_EQ(dm.cdsResu1->fieldByName("MH001").displayLabel(), "員工編號");
  // Language.ini has no entry for MH002, so the label stays the field name.
  EXPECT_EQ(dm.cdsResu1->fieldByName("MH002").displayLabel(), "MH002");
  EXPECT_EQ(dm.vUserInformation.at(2).text(), "載入");
  EXPECT_FALSE(dm.SetMasterDataSet("x", "update KWDEMO..WYTMH set MH002=''", "", ""));
  // The failed load also closes the dataset that the earlier call had filled.
  EXPECT_FALSE(dm.cdsResu1->active());
}

TEST_F(DmTest, RoundTripOfEveryVariantTypeAndPacketType) {
  LiveServer server;
  Settings(server.port());
  TDM dm(nullptr);
  // Arguments come back as the server left them: extra request elements travel unchanged.
  Variant every = Variant::FromArray(
      {Variant(), Variant::Null(), Variant::FromBool(false), Variant::FromInt32(-1),
       Variant::FromInt64(1LL << 50), Variant::FromDouble(0.1), Variant::FromDate(40778.25),
       Variant::FromText("台灣範例科技"), Variant::FromBytes(std::string("\0\1", 2)),
       Variant::FromArray({Variant::FromText("深")}, 7)});
  // GetLevel sends four elements; the fifth carries the nested values through encoding and
  // decoding in both directions.
  Variant request = Variant::FromArray({Variant::FromText("DS"), Variant::FromText("p3"),
                                        Variant::FromText("KWTD08"), Variant::FromText("KWDEMO"), every});
  // The call writes the returned arguments back into request, so a copy is needed to compare with.
  Variant sent = request;
  Variant reply;
  dm.sc1->call("GetUserProgramLevel", {&dm.vUserInformation, &request, &reply});
  EXPECT_EQ(request, sent);
  EXPECT_EQ(reply.highBound(), 8);

  dm.cdsResu1->appendData(dm.GetMyDataSet("select * from DTEST..T", "", ""));
  EXPECT_EQ(dm.cdsResu1->fieldByName("S").asString(), "台灣範例");
  EXPECT_EQ(dm.cdsResu1->fieldByName("D").asString(), "20110823");
  EXPECT_EQ(dm.cdsResu1->fieldByName("TS").asString(), "20110823 13:45:07");
  dm.cdsResu1->next();
  EXPECT_TRUE(dm.cdsResu1->fieldByName("D").isNull());
}

}  // namespace
}  // namespace kw
