-- What the plug-in's package needs beyond what wixl writes from KWTD08.wxs (wixl has no
-- element for component conditions, permanent components, file searches or .ini entries).
-- scripts/make-msi.sh runs each statement on the built package, one per line.
UPDATE `Component` SET `Condition` = 'LANGSET <> "en"' WHERE `Component` = 'LanguageZh'
UPDATE `Component` SET `Condition` = 'LANGSET = "en"' WHERE `Component` = 'LanguageEn'
UPDATE `Component` SET `Condition` = 'SERVERHOST AND SERVERPORT AND SERVERGUID AND NOT CLIENTINI' WHERE `Component` = 'ClientSettings'
UPDATE `Component` SET `Attributes` = 16 WHERE `Component` = 'ClientSettings' AND `Attributes` = 0
UPDATE `Component` SET `Attributes` = 272 WHERE `Component` = 'ClientSettings' AND `Attributes` = 256
-- The sample template: permanent (16) and never overwritten (128).
UPDATE `Component` SET `Attributes` = 144 WHERE `Component` = 'SampleTemplate' AND `Attributes` = 0
UPDATE `Component` SET `Attributes` = 400 WHERE `Component` = 'SampleTemplate' AND `Attributes` = 256
-- CLIENTINI: the path of an existing c_dsbin\QMZClient.Ini under the root given (the
-- package's AppSearch action, there for the remembered root, runs it too).
CREATE TABLE `DrLocator` (`Signature_` CHAR(72) NOT NULL, `Parent` CHAR(72), `Path` CHAR(255), `Depth` SHORT PRIMARY KEY `Signature_`, `Parent`, `Path`)
INSERT INTO `Signature` (`Signature`, `FileName`) VALUES ('ClientIniFile', 'QMZClient.Ini')
INSERT INTO `DrLocator` (`Signature_`, `Path`, `Depth`) VALUES ('ClientIniFile', '[INSTALLROOT]\c_dsbin', 0)
INSERT INTO `AppSearch` (`Property`, `Signature_`) VALUES ('CLIENTINI', 'ClientIniFile')
-- The client settings; createLine (1) never changes an entry that exists.
CREATE TABLE `IniFile` (`IniFile` CHAR(72) NOT NULL, `FileName` CHAR(255) NOT NULL LOCALIZABLE, `DirProperty` CHAR(72), `Section` CHAR(96) NOT NULL LOCALIZABLE, `Key` CHAR(128) NOT NULL LOCALIZABLE, `Value` CHAR(255) NOT NULL LOCALIZABLE, `Action` SHORT NOT NULL, `Component_` CHAR(72) NOT NULL PRIMARY KEY `IniFile`)
INSERT INTO `IniFile` (`IniFile`, `FileName`, `DirProperty`, `Section`, `Key`, `Value`, `Action`, `Component_`) VALUES ('ClientHost', 'QMZClient.Ini', 'DSBINDIR', 'ServerInformation', 'ComputerName', '[SERVERHOST]', 1, 'ClientSettings')
INSERT INTO `IniFile` (`IniFile`, `FileName`, `DirProperty`, `Section`, `Key`, `Value`, `Action`, `Component_`) VALUES ('ClientPort', 'QMZClient.Ini', 'DSBINDIR', 'ServerInformation', 'ServerPort', '[SERVERPORT]', 1, 'ClientSettings')
INSERT INTO `IniFile` (`IniFile`, `FileName`, `DirProperty`, `Section`, `Key`, `Value`, `Action`, `Component_`) VALUES ('ClientGuid', 'QMZClient.Ini', 'DSBINDIR', 'ServerInformation', 'ServerGUID', '[SERVERGUID]', 1, 'ClientSettings')
INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveIniValues', 3400)
INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('WriteIniValues', 5100)
-- With a user interface (msiexec /i without /qn): a dialog to pick the installation root,
-- shown on a first install; wixl has no dialog elements. Install sets the root as typed
-- (SetTargetPath checks it), Cancel ends the installation.
CREATE TABLE `Dialog` (`Dialog` CHAR(72) NOT NULL, `HCentering` SHORT NOT NULL, `VCentering` SHORT NOT NULL, `Width` SHORT NOT NULL, `Height` SHORT NOT NULL, `Attributes` LONG, `Title` CHAR(128) LOCALIZABLE, `Control_First` CHAR(50) NOT NULL, `Control_Default` CHAR(50), `Control_Cancel` CHAR(50) PRIMARY KEY `Dialog`)
CREATE TABLE `Control` (`Dialog_` CHAR(72) NOT NULL, `Control` CHAR(50) NOT NULL, `Type` CHAR(20) NOT NULL, `X` SHORT NOT NULL, `Y` SHORT NOT NULL, `Width` SHORT NOT NULL, `Height` SHORT NOT NULL, `Attributes` LONG, `Property` CHAR(72), `Text` LONGCHAR LOCALIZABLE, `Control_Next` CHAR(50), `Help` CHAR(50) LOCALIZABLE PRIMARY KEY `Dialog_`, `Control`)
CREATE TABLE `ControlEvent` (`Dialog_` CHAR(72) NOT NULL, `Control_` CHAR(50) NOT NULL, `Event` CHAR(50) NOT NULL, `Argument` CHAR(255) NOT NULL, `Condition` CHAR(255), `Ordering` SHORT PRIMARY KEY `Dialog_`, `Control_`, `Event`, `Argument`, `Condition`)
INSERT INTO `Dialog` (`Dialog`, `HCentering`, `VCentering`, `Width`, `Height`, `Attributes`, `Title`, `Control_First`, `Control_Default`, `Control_Cancel`) VALUES ('RootDlg', 50, 50, 300, 110, 3, '[ProductName] [ProductVersion]', 'Root', 'Install', 'Cancel')
INSERT INTO `Control` (`Dialog_`, `Control`, `Type`, `X`, `Y`, `Width`, `Height`, `Attributes`, `Text`) VALUES ('RootDlg', 'Prompt', 'Text', 12, 12, 276, 24, 3, 'Installation root: the folder above the bin folder of the host application.')
INSERT INTO `Control` (`Dialog_`, `Control`, `Type`, `X`, `Y`, `Width`, `Height`, `Attributes`, `Property`, `Control_Next`) VALUES ('RootDlg', 'Root', 'PathEdit', 12, 42, 276, 16, 3, 'INSTALLROOT', 'Install')
INSERT INTO `Control` (`Dialog_`, `Control`, `Type`, `X`, `Y`, `Width`, `Height`, `Attributes`, `Text`, `Control_Next`) VALUES ('RootDlg', 'Install', 'PushButton', 164, 80, 60, 18, 3, 'Install', 'Cancel')
INSERT INTO `Control` (`Dialog_`, `Control`, `Type`, `X`, `Y`, `Width`, `Height`, `Attributes`, `Text`, `Control_Next`) VALUES ('RootDlg', 'Cancel', 'PushButton', 228, 80, 60, 18, 3, 'Cancel', 'Root')
INSERT INTO `ControlEvent` (`Dialog_`, `Control_`, `Event`, `Argument`, `Condition`, `Ordering`) VALUES ('RootDlg', 'Install', 'SetTargetPath', 'INSTALLROOT', '1', 1)
INSERT INTO `ControlEvent` (`Dialog_`, `Control_`, `Event`, `Argument`, `Condition`, `Ordering`) VALUES ('RootDlg', 'Install', 'EndDialog', 'Return', '1', 2)
INSERT INTO `ControlEvent` (`Dialog_`, `Control_`, `Event`, `Argument`, `Condition`, `Ordering`) VALUES ('RootDlg', 'Cancel', 'EndDialog', 'Exit', '1', 1)
INSERT INTO `InstallUISequence` (`Action`, `Condition`, `Sequence`) VALUES ('RootDlg', 'NOT Installed', 1250)
