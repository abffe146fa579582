-- The optimizer database db\TeskarunOpti.xdb (and its older name db\RuvexOpti.db) as installed:
-- the service rules and the registry keys an optimization run backs up, and the empty run record.

-- Service rules of rule set 1, the set every run uses: the start type recommended for a home
-- computer (2 automatic, 3 on demand, 4 disabled). Services needed for dial-up connections, mail
-- clients, scanners and updates may be kept on automatic by the run's options whatever is here.
CREATE TABLE OptimizeServiceInfo(Category INTEGER NOT NULL, ServiceName VARCHAR(64) NOT NULL, RecommendStartup INTEGER NOT NULL, DisplayName VARCHAR(128));
INSERT INTO OptimizeServiceInfo VALUES(1, 'Alerter', 4, 'Alerter');
INSERT INTO OptimizeServiceInfo VALUES(1, 'ALG', 3, 'Application Layer Gateway Service');
INSERT INTO OptimizeServiceInfo VALUES(1, 'AppMgmt', 3, 'Application Management');
INSERT INTO OptimizeServiceInfo VALUES(1, 'BITS', 3, 'Background Intelligent Transfer Service');
INSERT INTO OptimizeServiceInfo VALUES(1, 'Browser', 3, 'Computer Browser');
INSERT INTO OptimizeServiceInfo VALUES(1, 'CiSvc', 4, 'Indexing Service');
INSERT INTO OptimizeServiceInfo VALUES(1, 'ClipSrv', 4, 'ClipBook');
INSERT INTO OptimizeServiceInfo VALUES(1, 'Dhcp', 2, 'DHCP Client');
INSERT INTO OptimizeServiceInfo VALUES(1, 'Dnscache', 2, 'DNS Client');
INSERT INTO OptimizeServiceInfo VALUES(1, 'ERSvc', 4, 'Error Reporting Service');
INSERT INTO OptimizeServiceInfo VALUES(1, 'Fax', 3, 'Fax');
INSERT INTO OptimizeServiceInfo VALUES(1, 'helpsvc', 3, 'Help and Support');
INSERT INTO OptimizeServiceInfo VALUES(1, 'HidServ', 4, 'Human Interface Device Access');
INSERT INTO OptimizeServiceInfo VALUES(1, 'ImapiService', 3, 'IMAPI CD-Burning COM Service');
INSERT INTO OptimizeServiceInfo VALUES(1, 'Messenger', 4, 'Messenger');
INSERT INTO OptimizeServiceInfo VALUES(1, 'mnmsrvc', 4, 'NetMeeting Remote Desktop Sharing');
INSERT INTO OptimizeServiceInfo VALUES(1, 'MSDTC', 3, 'Distributed Transaction Coordinator');
INSERT INTO OptimizeServiceInfo VALUES(1, 'NetDDE', 4, 'Network DDE');
INSERT INTO OptimizeServiceInfo VALUES(1, 'NetDDEdsdm', 4, 'Network DDE DSDM');
INSERT INTO OptimizeServiceInfo VALUES(1, 'Netlogon', 3, 'Net Logon');
INSERT INTO OptimizeServiceInfo VALUES(1, 'Nla', 3, 'Network Location Awareness (NLA)');
INSERT INTO OptimizeServiceInfo VALUES(1, 'ProtectedStorage', 3, 'Protected Storage');
INSERT INTO OptimizeServiceInfo VALUES(1, 'RasAuto', 3, 'Remote Access Auto Connection Manager');
INSERT INTO OptimizeServiceInfo VALUES(1, 'RasMan', 3, 'Remote Access Connection Manager');
INSERT INTO OptimizeServiceInfo VALUES(1, 'RDSessMgr', 4, 'Remote Desktop Help Session Manager');
INSERT INTO OptimizeServiceInfo VALUES(1, 'RemoteAccess', 4, 'Routing and Remote Access');
INSERT INTO OptimizeServiceInfo VALUES(1, 'RemoteRegistry', 4, 'Remote Registry');
INSERT INTO OptimizeServiceInfo VALUES(1, 'Schedule', 2, 'Task Scheduler');
INSERT INTO OptimizeServiceInfo VALUES(1, 'SCardSvr', 4, 'Smart Card');
INSERT INTO OptimizeServiceInfo VALUES(1, 'seclogon', 3, 'Secondary Logon');
INSERT INTO OptimizeServiceInfo VALUES(1, 'SharedAccess', 3, 'Windows Firewall/Internet Connection Sharing (ICS)');
INSERT INTO OptimizeServiceInfo VALUES(1, 'Spooler', 2, 'Print Spooler');
INSERT INTO OptimizeServiceInfo VALUES(1, 'srservice', 2, 'System Restore Service');
INSERT INTO OptimizeServiceInfo VALUES(1, 'SSDPSRV', 4, 'SSDP Discovery Service');
INSERT INTO OptimizeServiceInfo VALUES(1, 'stisvc', 3, 'Windows Image Acquisition (WIA)');
INSERT INTO OptimizeServiceInfo VALUES(1, 'TapiSrv', 3, 'Telephony');
INSERT INTO OptimizeServiceInfo VALUES(1, 'TermService', 3, 'Terminal Services');
INSERT INTO OptimizeServiceInfo VALUES(1, 'Themes', 3, 'Themes');
INSERT INTO OptimizeServiceInfo VALUES(1, 'TlntSvr', 4, 'Telnet');
INSERT INTO OptimizeServiceInfo VALUES(1, 'TrkWks', 3, 'Distributed Link Tracking Client');
INSERT INTO OptimizeServiceInfo VALUES(1, 'upnphost', 4, 'Universal Plug and Play Device Host');
INSERT INTO OptimizeServiceInfo VALUES(1, 'uploadmgr', 4, 'Upload Manager');
INSERT INTO OptimizeServiceInfo VALUES(1, 'W32Time', 3, 'Windows Time');
INSERT INTO OptimizeServiceInfo VALUES(1, 'WebClient', 4, 'WebClient');
INSERT INTO OptimizeServiceInfo VALUES(1, 'WmdmPmSN', 4, 'Portable Media Serial Number Service');
INSERT INTO OptimizeServiceInfo VALUES(1, 'wscsvc', 2, 'Security Center');
INSERT INTO OptimizeServiceInfo VALUES(1, 'WSearch', 3, 'Windows Search');
INSERT INTO OptimizeServiceInfo VALUES(1, 'wuauserv', 3, 'Automatic Updates');
INSERT INTO OptimizeServiceInfo VALUES(1, 'WZCSVC', 3, 'Wireless Zero Configuration');
INSERT INTO OptimizeServiceInfo VALUES(1, 'xmlprov', 3, 'Network Provisioning Service');

-- Registry keys backed up before a run and put back by a restore: the settings of menus, shutdown,
-- memory, prefetching, the file system and TCP/IP that optimizations change.
CREATE TABLE OptimizeRegistryInfo(Reg_KeyName VARCHAR(260) NOT NULL, Reg_ValueName VARCHAR(260));
INSERT INTO OptimizeRegistryInfo VALUES('HKEY_CURRENT_USER\Control Panel\Desktop', 'MenuShowDelay');
INSERT INTO OptimizeRegistryInfo VALUES('HKEY_CURRENT_USER\Control Panel\Desktop', 'AutoEndTasks');
INSERT INTO OptimizeRegistryInfo VALUES('HKEY_CURRENT_USER\Control Panel\Desktop', 'WaitToKillAppTimeout');
INSERT INTO OptimizeRegistryInfo VALUES('HKEY_CURRENT_USER\Control Panel\Desktop', 'HungAppTimeout');
INSERT INTO OptimizeRegistryInfo VALUES('HKEY_CURRENT_USER\Control Panel\Mouse', 'MouseHoverTime');
INSERT INTO OptimizeRegistryInfo VALUES('HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Explorer\Advanced', 'TaskbarAnimations');
INSERT INTO OptimizeRegistryInfo VALUES('HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Explorer\VisualEffects', 'VisualFXSetting');
INSERT INTO OptimizeRegistryInfo VALUES('HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Dfrg\BootOptimizeFunction', 'Enable');
INSERT INTO OptimizeRegistryInfo VALUES('HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\FileSystem', 'NtfsDisableLastAccessUpdate');
INSERT INTO OptimizeRegistryInfo VALUES('HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\FileSystem', 'NtfsDisable8dot3NameCreation');
INSERT INTO OptimizeRegistryInfo VALUES('HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Session Manager\Memory Management', 'DisablePagingExecutive');
INSERT INTO OptimizeRegistryInfo VALUES('HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Session Manager\Memory Management', 'LargeSystemCache');
INSERT INTO OptimizeRegistryInfo VALUES('HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Session Manager\Memory Management\PrefetchParameters', 'EnablePrefetcher');
INSERT INTO OptimizeRegistryInfo VALUES('HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\Tcpip\Parameters', 'DefaultTTL');
INSERT INTO OptimizeRegistryInfo VALUES('HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\Tcpip\Parameters', 'Tcp1323Opts');
INSERT INTO OptimizeRegistryInfo VALUES('HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\Tcpip\Parameters', 'SackOpts');

-- One row per optimization run; RunID is assigned by the database.
CREATE TABLE OptimizeRunInfo(RunID INTEGER PRIMARY KEY, RunTime VARCHAR(19) NOT NULL, Mode INTEGER NOT NULL, Status INTEGER NOT NULL, RegBackupFileName VARCHAR(260) NOT NULL, SvcBackupFileName VARCHAR(260) NOT NULL);
