/*
 * Connects the plug-in to the application server. Construction makes the datasets and sc1, then
 * reads the settings into sc1. Each request then goes out through sc1->call with vUserInformation
 * as its first argument; since arguments travel by reference, a successful reply overwrites that
 * array too. SetMasterDataSet covers the whole path: operation text, request, packet, rows in
 * cdsResu1, translated labels.
 */
#include "server/dm_unit.h"

#include "base/error.h"
#include "base/errorbox.h"
#include "base/text.h"
#include "data/field_labels.h"
#include "session/context.h"
#include "session/lang.h"
#include "session/profile.h"

namespace kw {

TDM* DM = nullptr;

TDM::TDM(ui::Component* owner) : ui::Component(owner, "DM", {"TDM", "TDataModule", "TComponent"}) {
  cdsTmp = std::make_unique<ClientDataSet>("cdsTmp");
  dsTmp = std::make_unique<DataSource>("dsTmp", cdsTmp.get());
  cdsClone = std::make_unique<ClientDataSet>("cdsClone");
  sc1 = new SocketConnection(this, "sc1");
  // dsResu1 is made before its dataset exists, so the two are linked afterwards.
  dsResu1 = std::make_unique<DataSource>("dsResu1");
  cdsResu1 = std::make_unique<ClientDataSet>("cdsResu1");
  dsResu1->setDataSet(cdsResu1.get());
  try {
    DataModuleCreate(this);
  } catch (const std::exception&) {
    ShowErrorBox(ErrorText(std::current_exception()));
  }
}

void TDM::DataModuleCreate(ui::Component*) {
  // The settings are read into memory at once; nothing stays open, whatever fails below.
  ProfileFile ini = ProfileFile::Load(sAppPath + "c_dsbin\\QMZClient.Ini");
  const char* kSection = "ServerInformation";
  std::string computerName = ini.read(kSection, "ComputerName", "127.0.0.1");
  std::string serverName = ini.read(kSection, "ServerName", "");  // not applied
  std::string serverGuid = ini.read(kSection, "ServerGUID", "");
  int32_t port = ini.readInt(kSection, "ServerPort", 211);
  (void)serverName;

  sc1->close();
  sc1->setAddress(computerName);
  sc1->setPort(port);
  sc1->setServerGuidText(serverGuid);

  vUserInformation = Variant::TextArray({sHostParam5, sHostParam4, ""});
}

void TDM::setOperationText(const std::string& text) { vUserInformation.at(2) = Variant::FromText(text); }

void TDM::GetLevel() {
  setOperationText(GetMessageText("ID0012"));
  Variant request = Variant::TextArray({sHostParam5, sHostParam3, sProgramId, sDatabaseName});
  Variant reply;
  sc1->call("GetUserProgramLevel", {&vUserInformation, &request, &reply});
  // The values are not kept; reading them checks the reply's form.
  VariantEqualsText(reply.at(0), "Y");
  for (int32_t i = 1; i <= 8; ++i) reply.at(i).toText();
}

Variant TDM::GetMyDataSet(const std::string& sSql, const std::string& sWhere, const std::string& sOrder) {
  // Empty parts still leave their spaces: "select 1", "" and "order by x" give "select 1  order by
  // x".
  std::string statement = sSql + " " + sWhere + " " + sOrder;
  // Five elements by position: the user, the statement type, the statement and two empty texts.
  Variant request =
      Variant::FromArray({Variant::FromText(sHostParam5), Variant::FromInt32(iTypeSql),
                          Variant::FromText(statement), Variant::FromText(""), Variant::FromText("")});
  // `fourth` is never read, but the reply must hold as many arguments as the call passes, here
  // four, or sc1 raises.
  Variant reply, fourth;
  sc1->call("GetDataSet", {&vUserInformation, &request, &reply, &fourth});
  return reply;
}

bool TDM::SetMasterDataSet(const std::string& sMess, const std::string& sSql, const std::string& sWhere,
                           const std::string& sOrder) {
  TDM* dm = DM ? DM : this;
  try {
    // Closed before the request, so a failed fetch does not leave the former result open.
    dm->cdsResu1->close();
    // Must precede the request, which sends this text along.
    dm->setOperationText(sMess);
    Variant packet = dm->GetMyDataSet(sSql, sWhere, sOrder);
    dm->cdsResu1->appendData(packet);
    TranslateObject(*dm->cdsResu1, "", "formcharset");
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace kw
