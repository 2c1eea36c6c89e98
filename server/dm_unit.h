// The data module TDM: the plug-in's one gateway to the application server. It owns the
// socket connection sc1, the user information array sent with every call, and the client
// datasets through which results reach the window, the report and the export.
//
// Members, in form order: cdsTmp, dsTmp (on cdsTmp), cdsClone, sc1, dsResu1 (on
// cdsResu1), cdsResu1. The module owns them; they live as long as it does. sc1 is an owned
// component; the datasets and data sources are plain objects held here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "data/dataset.h"
#include "server/socket_connection.h"
#include "ui/component.h"
#include "wire/variant.h"

namespace kw {

class TDM : public ui::Component {
 public:
  // Creates the components and runs DataModuleCreate. An error of the creation handler is
  // reported through the standard error box (ShowErrorBox) and the module is created all
  // the same.
  explicit TDM(ui::Component* owner);

  std::unique_ptr<ClientDataSet> cdsTmp;
  std::unique_ptr<DataSource> dsTmp;
  std::unique_ptr<ClientDataSet> cdsClone;
  SocketConnection* sc1;
  std::unique_ptr<DataSource> dsResu1;
  std::unique_ptr<ClientDataSet> cdsResu1;

  Variant vUserInformation;  // [sHostParam5, sHostParam4, operation text]
  std::string sMasterSql, sMasterTableName, sMasterKeyFields, sMasterNoUpdateFields;
  std::string sDetail1SQL, sDetail1TableName, sDetail1KeyFields, sDetail1NoUpdateFields;
  int32_t iTypeSql = 0;

  // Reads sAppPath + "c_dsbin\QMZClient.Ini", section ServerInformation, into sc1, then
  // builds vUserInformation. A ServerGUID that is no GUID raises after address and port
  // were set, and vUserInformation stays empty.
  void DataModuleCreate(ui::Component* sender);

  // Asks the server for the user's program level and checks the reply's form: an array
  // with indices 0..8, element 0 comparable with "Y", elements 1..8 convertible to text.
  void GetLevel();

  // Sends sSql + " " + sWhere + " " + sOrder and returns the data reply (a packet).
  Variant GetMyDataSet(const std::string& sSql, const std::string& sWhere, const std::string& sOrder);

  // Loads the result of one request into cdsResu1 of the module held in DM (this module
  // when DM is not set) and translates its field labels from section "formcharset".
  // Any failure gives false, silently.
  bool SetMasterDataSet(const std::string& sMess, const std::string& sSql, const std::string& sWhere,
                        const std::string& sOrder);

  // Sets the operation text, element 2 of vUserInformation.
  void setOperationText(const std::string& text);
};

// The data module of the current run; set by the start-up, released by the entry point.
extern TDM* DM;

}  // namespace kw
