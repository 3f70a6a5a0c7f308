#pragma once

// The launcher's common vocabulary, shared by the host and the plugins:
// enumerations with the fixed name of every value, and fixed texts.
// Every constant is built before main() in the order written here and never
// changes afterwards, so any thread may read it. A name table is built from
// its pair list in list order; lookups go by number.
//
// The plugin contract fixes the order in which the constants are built, so
// their topics interleave rather than sit together. By topic:
//   statistics:      StatsEvent and statsEventNames; LauncherComponent and
//                    launcherComponentNames; the collector paths
//                    appClickStatsPath, notifyStatsPath, promotionStatsPath,
//                    launcherStartedStatsPath
//   the launcher:    LauncherEvent and launcherEventNames (the host reports
//                    start and close); LauncherMode and launcherModeNames;
//                    versionText
//   games and apps:  GameKind and gameKindNames; PlayTarget and
//                    playTargetNames; InstallSource and installSourceNames;
//                    androidImageName
//   help:            HelpTopic and helpTopicKeys; feedbackPath
//   web services:    hexConstant, webUserAgent
//   look:            blueColor, lightBlueColor, darkBlueColor
//   reserved:        emptyText1 to emptyText3, symbolConstant

#include <QMap>
#include <QString>

// Statistics events of the launcher's pages and workflows.
enum StatsEvent : int {
    Stats_Android_AppInstall = 0,
    Stats_Android_AppInstallFinished = 1,
    Stats_Android_AppInstallStarted = 2,
    Stats_Android_Played = 3,
    Stats_Android_AppUninstalled = 4,
    Stats_Android_Install_InNewIns = 5,
    Stats_Android_APPLaunchedThroughUrl = 6,
    Stats_Steam_Played = 7,
    Stats_PC_Click_Install = 8,
    Stats_PC_Launched = 9,
    Stats_Cloud_Played = 10,
    Stats_Cloud_Clicked = 11,
    Stats_Browser_Launched = 12,
    Stats_PC_Installed_list = 13,
    Stats_PC_Install = 14,
    Stats_PC_Uninstall = 15,
    Stats_App_JumpToDetailPage = 16,
    Stats_OVE_Button_Clicked = 17,
    Stats_SearchInGooglePlay_Clicked = 18,
    Stats_ViewAllGames_Clicked = 19,
    Stats_GPStore_Clicked = 20,
    Stats_Tutorial_Web3_ExploreNow_Clicked = 21,
    Stats_Tutorial_InstantPlay_ExploreNow_Clicked = 22,
    Stats_Tutorial_PremiumGames_ExploreNow_Clicked = 23,
    Stats_Apk_Download_Started = 24,
    Stats_Apk_Download_Finished = 25,
    Stats_Apk_Download_Close = 26,
    Stats_Apk_Install_Failed = 27,
    Stats_Apk_Download_CancelClicked = 28,
    Stats_Reinstall_OVE_Clicked = 29,
    Stats_OVE_OptionalUpgrade_Close = 30,
    Stats_OVE_ForcedUpgrade_Close = 31,
    Stats_CS_Popup_Close = 32,
    Stats_Grm_OVE_ForcedUpgrade_Close = 33,
    Stats_Grm_OVR_ForcedUpgrade_Close = 34,
    Stats_Grm_Game_Install_Close = 35,
    Stats_OVR_Start_DownloadUpgrade = 36,
    Stats_OVR_Finished_DownloadUpgrade = 37,
    Stats_OVR_Launcher_Upgrade = 38,
    Stats_Engine_InstallWorkFlow_Normal = 39,
    Stats_Engine_InstallWorkFlow_InsertNewImage = 40,
    Stats_Engine_InstallWorkFlow_ForceUpdate = 41,
    Stats_Engine_InstallWorkFlow_OptionalUpdate_UpgradeNow = 42,
    Stats_Engine_InstallWorkFlow_OptionalUpdate_Later = 43,
    Stats_Engine_InstallWorkFlow_OptionalUpdate_Later_NeverChecked = 44,
    Stats_Engine_InstallWorkFlow_Completed = 45,
    Stats_Engine_InstallWorkFlow_CompletedWithBridgeDownloadFailed = 46,
    Stats_Engine_Download_Started = 47,
    Stats_Engine_Download_Finished = 48,
    Stats_Engine_AutoDownload_Started = 49,
    Stats_Engine_AutoDownload_Finished = 50,
    Stats_Engine_Install_Started = 51,
    Stats_Engine_Install_Finished = 52,
    Stats_Engine_Install_NewImage_Finished = 53,
    Stats_Engine_Install_NewImage_Close = 54,
    Stats_Engine_Install_Failed = 55,
    Stats_Engine_Installed_StartedToInstallAPP = 56,
    Stats_Engine_Installed_StartedToPlayAPP = 57,
    Stats_Engine_Installed_StartedToGGP = 58,
    Stats_Engine_Installed_Started = 59,
    Stats_Engine_Installed_StartedMIM = 60,
    Stats_Login_Started = 61,
    Stats_Login_GoogleClicked = 62,
    Stats_Login_DiscordClicked = 63,
    Stats_Login_FaceBookClicked = 64,
    Stats_Login_Successfully = 65,
    Stats_Login_Logout = 66,
    Stats_Login_Cloud_Started = 67,
    Stats_Login_Cloud_Successfully = 68,
    Stats_Login_Aborted = 69,
    Stats_Login_TPLoaded = 70,
    Stats_Tab_Home_Clicked = 71,
    Stats_Tab_GameCenter_Clicked = 72,
    Stats_Tab_CloudGame_Clicked = 73,
    Stats_Tab_Marketplace_Clicked = 74,
    Stats_Tab_MyGame_Clicked = 75,
    Stats_Tab_Setting_Clicked = 76,
    Stats_Tab_Web3_Clicked = 77,
    Stats_Tab_PremiumGame_Clicked = 78,
    Stats_Sidebar_OVR_Clicked = 79,
    Stats_Sidebar_Search_Clicked = 80,
    Stats_Sidebar_Home_Clicked = 81,
    Stats_Sidebar_GameCenter_Clicked = 82,
    Stats_Sidebar_Setting_Clicked = 83,
    Stats_Sidebar_AddGame_Clicked = 84,
    Stats_Promotion_Open = 85,
    Stats_Promotion_Click = 86,
    Stats_Promotion_Close = 87,
    Stats_Promotion_Close_Auto = 88,
    Stats_Promotion_Close_After_Click_Promotion = 89,
    Stats_Vpn_Astrill_Error = 90,
    Stats_RawMode_Error = 91,
    Stats_Marketplace_Open = 92,
    Stats_Marketplace_Close = 93,
    Stats_Bridge_Download_Fail = 94,
    Stats_Bridge_Unzip_Fail = 95,
};

// Where an installed app came from.
enum InstallSource : int {
    InstallSource_None = 0,
    InstallSource_GP = 1,
    InstallSource_APK = 2,
};

// Topics of the online help.
enum HelpTopic : int {
    Help_DisableHyperv = 0,
    Help_EngineForceUpdateFailed = 1,
    Help_EngineInsertImageInstruction = 2,
    Help_EngineInstallInstruction = 3,
    Help_EngineInstallDiskInsufficient = 4,
    Help_EngineFailedToLaunch = 5,
    Help_EngineUpdatingToHypervSupportingVersion = 6,
    Help_EngineFailedToLaunchSinceRecentWindowsUpdate = 7,
    Help_WhyGRMNeeded = 8,
    Help_DisableWindowsNotifacation = 9,
    Help_EnableVtWin11 = 10,
    Help_EnableVtWin10 = 11,
    Help_EnableVtWin8 = 12,
    Help_EnableVtWin7 = 13,
    Help_HdGlcheckFailed = 14,
    Help_VpnHypervHelp = 15,
};

// Events of the launcher's own life; the host sends start and close.
enum LauncherEvent : int {
    Launcher_Start_Success = 0,
    Launcher_Crashed = 1,
    Launcher_Closed = 2,
    Launcher_ModeSwitched = 3,
    Launcher_LaunchedMode = 4,
};

// Kinds of game in the library.
enum GameKind : int {
    GameKind_None = 0,
    GameKind_Android_Game = 1,
    GameKind_Cloud_Game = 2,
    GameKind_Steam_Game = 3,
};

// Where a game is played.
enum PlayTarget : int {
    PlayTarget_None = 0,
    PlayTarget_Local = 1,
    PlayTarget_Cloud = 2,
    PlayTarget_PC = 3,
};

// The launcher's operating mode.
enum LauncherMode : int {
    LauncherMode_Hybrid = 0,
    LauncherMode_Cloud = 1,
};

// Parts of the launcher's user interface named in statistics.
enum LauncherComponent : int {
    Component_None = 0,
    Component_SearchResult = 1,
    Component_SearchPromotes = 2,
    Component_UserProfile = 3,
    Component_MainWindow = 4,
    Component_MyGame = 5,
    Component_MyGame_Android = 6,
    Component_MyGame_CloudGame = 7,
    Component_MyGame_MultiInstance = 8,
    Component_MyGame_MultiInstanceButton = 9,
    Component_SideBar = 10,
    Component_EngineInstall = 11,
    Component_CloudModeReinstallPopup = 12,
    Component_LoginWindow = 13,
    Component_OVRUpdate = 14,
    Component_CSPop = 15,
    Component_Promotion = 16,
    Component_Vpn = 17,
    Component_CEF = 18,
};

inline const QString appClickStatsPath = QStringLiteral("/launcher/launcher_app_click_stats");

inline const QMap<int, QString> statsEventNames = {
    {0, QStringLiteral("Android_AppInstall")},
    {1, QStringLiteral("Android_AppInstallFinished")},
    {2, QStringLiteral("Android_AppInstallStarted")},
    {3, QStringLiteral("Android_Played")},
    {4, QStringLiteral("Android_AppUninstalled")},
    {5, QStringLiteral("Android_Install_InNewIns")},
    {6, QStringLiteral("Android_APPLaunchedThroughUrl")},
    {7, QStringLiteral("Steam_Played")},
    {8, QStringLiteral("PC_Click_Install")},
    {9, QStringLiteral("PC_Launched")},
    {10, QStringLiteral("Cloud_Played")},
    {11, QStringLiteral("Cloud_Clicked")},
    {12, QStringLiteral("Browser_Launched")},
    {13, QStringLiteral("PC_Installed_list")},
    {14, QStringLiteral("PC_Install")},
    {15, QStringLiteral("PC_Uninstall")},
    {16, QStringLiteral("App_JumpToDetailPage")},
    {17, QStringLiteral("OVE_Button_Clicked")},
    {18, QStringLiteral("SearchInGooglePlay_Clicked")},
    {19, QStringLiteral("ViewAllGames_Clicked")},
    {20, QStringLiteral("GPStore_Clicked")},
    {21, QStringLiteral("Tutorial_Web3_ExploreNow_Clicked")},
    {22, QStringLiteral("Tutorial_InstantPlay_ExploreNow_Clicked")},
    {23, QStringLiteral("Tutorial_PremiumGames_ExploreNow_Clicked")},
    {24, QStringLiteral("Apk_Download_Started")},
    {25, QStringLiteral("Apk_Download_Finished")},
    {26, QStringLiteral("Apk_Download_Close")},
    {27, QStringLiteral("Apk_Install_Failed")},
    {28, QStringLiteral("Apk_Download_CancelClicked")},
    {29, QStringLiteral("Reinstall_OVE_Clicked")},
    {30, QStringLiteral("OVE_OptionalUpgrade_Close")},
    {31, QStringLiteral("OVE_ForcedUpgrade_Close")},
    {32, QStringLiteral("CS_Popup_Close")},
    {33, QStringLiteral("Grm_OVE_ForcedUpgrade_Close")},
    {34, QStringLiteral("Grm_OVR_ForcedUpgrade_Close")},
    {35, QStringLiteral("Grm_Game_Install_Close")},
    {36, QStringLiteral("OVR_Start_DownloadUpgrade")},
    {37, QStringLiteral("OVR_Finished_DownloadUpgrade")},
    {38, QStringLiteral("OVR_Launcher_Upgrade")},
    {39, QStringLiteral("Engine_InstallWorkFlow_Normal")},
    {40, QStringLiteral("Engine_InstallWorkFlow_InsertNewImage")},
    {41, QStringLiteral("Engine_InstallWorkFlow_ForceUpdate")},
    {42, QStringLiteral("Engine_InstallWorkFlow_OptionalUpdate_UpgradeNow")},
    {43, QStringLiteral("Engine_InstallWorkFlow_OptionalUpdate_Later")},
    {44, QStringLiteral("Engine_InstallWorkFlow_OptionalUpdate_Later_NeverChecked")},
    {45, QStringLiteral("Engine_InstallWorkFlow_Completed")},
    {46, QStringLiteral("Engine_InstallWorkFlow_CompletedWithBridgeDownloadFailed")},
    {47, QStringLiteral("Engine_Download_Started")},
    {48, QStringLiteral("Engine_Download_Finished")},
    {49, QStringLiteral("Engine_AutoDownload_Started")},
    {50, QStringLiteral("Engine_AutoDownload_Finished")},
    {51, QStringLiteral("Engine_Install_Started")},
    {52, QStringLiteral("Engine_Install_Finished")},
    {53, QStringLiteral("Engine_Install_NewImage_Finished")},
    {54, QStringLiteral("Engine_Install_NewImage_Close")},
    {55, QStringLiteral("Engine_Install_Failed")},
    {56, QStringLiteral("Engine_Installed_StartedToInstallAPP")},
    {57, QStringLiteral("Engine_Installed_StartedToPlayAPP")},
    {58, QStringLiteral("Engine_Installed_StartedToGGP")},
    {60, QStringLiteral("Engine_Installed_StartedMIM")},
    {59, QStringLiteral("Engine_Installed_Started")},
    {61, QStringLiteral("Login_Started")},
    {62, QStringLiteral("Login_GoogleClicked")},
    {63, QStringLiteral("Login_DiscordClicked")},
    {64, QStringLiteral("Login_FaceBookClicked")},
    {65, QStringLiteral("Login_Successfully")},
    {66, QStringLiteral("Login_Logout")},
    {67, QStringLiteral("Login_Cloud_Started")},
    {68, QStringLiteral("Login_Cloud_Successfully")},
    {69, QStringLiteral("Login_Aborted")},
    {70, QStringLiteral("Login_TPLoaded")},
    {71, QStringLiteral("Tab_Home_Clicked")},
    {72, QStringLiteral("Tab_GameCenter_Clicked")},
    {73, QStringLiteral("Tab_CloudGame_Clicked")},
    {74, QStringLiteral("Tab_Marketplace_Clicked")},
    {75, QStringLiteral("Tab_MyGame_Clicked")},
    {76, QStringLiteral("Tab_Setting_Clicked")},
    {77, QStringLiteral("Tab_Web3_Clicked")},
    {78, QStringLiteral("Tab_PremiumGame_Clicked")},
    {79, QStringLiteral("Sidebar_OVR_Clicked")},
    {80, QStringLiteral("Sidebar_Search_Clicked")},
    {81, QStringLiteral("Sidebar_Home_Clicked")},
    {82, QStringLiteral("Sidebar_GameCenter_Clicked")},
    {83, QStringLiteral("Sidebar_Setting_Clicked")},
    {84, QStringLiteral("Sidebar_AddGame_Clicked")},
    {85, QStringLiteral("Promotion_Open")},
    {86, QStringLiteral("Promotion_Click")},
    {87, QStringLiteral("Promotion_Close")},
    {88, QStringLiteral("Promotion_Close_Auto")},
    {89, QStringLiteral("Promotion_Close_After_Click_Promotion")},
    {90, QStringLiteral("Vpn_Astrill_Error")},
    {91, QStringLiteral("RawMode_Error")},
    {92, QStringLiteral("Marketplace_Open")},
    {93, QStringLiteral("Marketplace_Close")},
    {94, QStringLiteral("Bridge_Download_Fail")},
    {95, QStringLiteral("Bridge_Unzip_Fail")},
};

inline const QMap<int, QString> installSourceNames = {
    {0, QString()},
    {1, QStringLiteral("GP")},
    {2, QStringLiteral("APK")},
};

inline const QMap<int, const char *> helpTopicKeys = [] {
    QMap<int, const char *> keys;
    keys.insert(0, "ovr_disable_hyperv");
    keys.insert(1, "ovr_engine_force_update_failed");
    keys.insert(2, "ovr_engine_insert_image_instruction");
    keys.insert(3, "ovr_engine_install_instruction");
    keys.insert(4, "ovr_engine_install_disk_insufficient");
    keys.insert(5, "ovr_engine_failed_to_launch");
    keys.insert(6, "ovr_engine_updating_to_hyperv_supporting_version");
    keys.insert(7, "ovr_engine_failed_to_launch_since_recent_Windows_update");
    keys.insert(8, "ovr_why_GRM_needed");
    keys.insert(9, "ovr_disable_windows_notifacation");
    keys.insert(10, "ovr_enable_vt_win11");
    keys.insert(11, "ovr_enable_vt_win10");
    keys.insert(12, "ovr_enable_vt_win8");
    keys.insert(13, "ovr_enable_vt_win7");
    keys.insert(14, "ovr_hd_glcheck_failed");
    keys.insert(15, "vpn_hyperv_help");
    return keys;
}();

inline const QString notifyStatsPath = QStringLiteral("/notify/v1/stats");

// A fixed 32-digit lower-case hexadecimal token shared with the launcher's
// web services. Opaque: pass it on as it is, never parse or derive from it.
inline const QString hexConstant = QStringLiteral("5e0b9c2f47a1d83c6b2e90f4a7d15c38");

inline const QMap<int, QString> launcherEventNames = {
    {0, QStringLiteral("Launcher_Start_Success")}, {1, QStringLiteral("Launcher_Crashed")},
    {2, QStringLiteral("Launcher_Closed")},        {3, QStringLiteral("Launcher_ModeSwitched")},
    {4, QStringLiteral("Launcher_LaunchedMode")},
};

// The launcher product version the web services know this client by. It is
// neither the installed package's version nor the plugin SDK's (that one is
// ORVANE_SDK_VERSION in OrvaneSdk.h); plugins need it only to report it.
inline const QString versionText = QStringLiteral("5.1.0.1067");

inline const QString feedbackPath = QStringLiteral("/launcher/feedback");

inline const QMap<int, QString> gameKindNames = {
    {0, QString()},
    {1, QStringLiteral("Android_Game")},
    {2, QStringLiteral("Cloud_Game")},
    {3, QStringLiteral("Steam_Game")},
};

inline const QString promotionStatsPath = QStringLiteral("/launcher/promotionstats");

inline const QString launcherStartedStatsPath = QStringLiteral("/launcher/launcher_started_stats");

inline const QMap<int, QString> playTargetNames = {
    {0, QString()},
    {1, QStringLiteral("Local")},
    {2, QStringLiteral("Cloud")},
    {3, QStringLiteral("PC")},
};

inline const QMap<int, QString> launcherModeNames = {
    {1, QStringLiteral("Cloud")},
    {0, QStringLiteral("Hybrid")},
};

// The wide gap is part of the agent string the web services expect.
inline const QString webUserAgent = QStringLiteral(
    "Mozilla/5.0 (Windows NT 6.2; WOW64) AppleWebKit/537.36 (KHTML, like Gecko)                    "
    "                 Chrome/87.0.4280.144 Safari/537.36 Edg/87.0.4280.144 QtWebEngine/5.15.8");

inline const QMap<int, QString> launcherComponentNames = {
    {0, QString()},
    {1, QStringLiteral("Launcher_SearchResult")},
    {2, QStringLiteral("Launcher_SearchPromotes")},
    {3, QStringLiteral("Launcher_UserProfile")},
    {4, QStringLiteral("Launcher_MainWindow")},
    {5, QStringLiteral("Launcher_MyGame")},
    {6, QStringLiteral("Launcher_MyGame_Android")},
    {7, QStringLiteral("Launcher_MyGame_CloudGame")},
    {8, QStringLiteral("Launcher_MyGame_MultiInstance")},
    {9, QStringLiteral("Launcher_MyGame_MultiInstanceButton")},
    {11, QStringLiteral("Launcher_EngineInstall")},
    {12, QStringLiteral("Launcher_CloudModeReinstallPopup")},
    {10, QStringLiteral("Launcher_SideBar")},
    {13, QStringLiteral("Launcher_LoginWindow")},
    {14, QStringLiteral("Launcher_OVRUpdate")},
    {15, QStringLiteral("Launcher_CSPop")},
    {16, QStringLiteral("Launcher_Promotion")},
    {17, QStringLiteral("Launcher_Vpn")},
    {18, QStringLiteral("Launcher_CEF")},
};

// #AARRGGBB, opaque.
inline const QString blueColor = QStringLiteral("#FF1177B9");

inline const QString lightBlueColor = QStringLiteral("#FF1789D4");

inline const QString darkBlueColor = QStringLiteral("#FF11669D");

// Three reserved texts, empty on purpose; they hold their places in the
// fixed order of this table. Do not rely on them.
inline const QString emptyText1 = QString();

inline const QString emptyText2 = QString();

inline const QString emptyText3 = QString();

// Name of the Android engine image the launcher installs games into.
inline const QString androidImageName = QStringLiteral("Nougat32");

// Nine fixed ASCII characters, eight punctuation marks around one blank,
// kept for plugins that use them as a set of separators. Opaque otherwise.
inline const QString symbolConstant = QStringLiteral("*#!% &?@$");
