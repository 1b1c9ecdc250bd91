// The plain fixed texts of each build, stored scrambled with the build's key.
// Compiled once per program: NETATTACH_BUILD_286 selects the 80286 build.
#include "support/hidden_text.h"

namespace support {

#ifdef NETATTACH_BUILD_286
constexpr std::string_view kKey = "q7Zr2Lw9Xe4Tb1Mn";
// The length on the next line counts the characters here, nine, and goes to MakeHiddenText with
// them, so the two change together.
#define NETATTACH_VERSION "1.00/i286"
#define NETATTACH_VERSION_LENGTH 9
#else
constexpr std::string_view kKey = "H3pK8vQz6Ws1Jd5F";
#define NETATTACH_VERSION "1.00"
#define NETATTACH_VERSION_LENGTH 4
#endif

// The texts below are built with this key, so InstallProgramKey needs the same one before
// RevealHiddenText can give them back.
const std::string_view ProgramKey = kKey;

// constinit makes the compiler reject a text it cannot build at compile time, so each is ready
// before any start-up code runs.
constinit const HiddenText FirstStringKey =
    MakeHiddenText("Kp3#vX9!qLm2@Zr7&Tb5*Nc8%Wd4^Y", 30, kKey);
constinit const HiddenText SecondStringKey = MakeHiddenText(
    "aR6$hJ1(uE8)oP3+iS5=lD7[kF2]gH9{jK4}zX0<cV6>bN1?mQ8;wE3:rT5,yU7.iO2/pA4|sD9~fG",
    78, kKey);
constinit const HiddenText ConfigFileName = MakeHiddenText("NETATTCH.CFG", 12, kKey);
constinit const HiddenText ProgramName = MakeHiddenText("NetAttach-FA", 12, kKey);
constinit const HiddenText VersionText =
    MakeHiddenText(NETATTACH_VERSION, NETATTACH_VERSION_LENGTH, kKey);
constinit const HiddenText SenderTag = MakeHiddenText("NA", 2, kKey);
constinit const HiddenText ProgramIdText = MakeHiddenText("PID: NetAttach-FA", 17, kKey);
constinit const HiddenText ZoneLineKeyword = MakeHiddenText("INTL", 4, kKey);
constinit const HiddenText MsgIdKeyword = MakeHiddenText("MSGID:", 6, kKey);
constinit const HiddenText TimeZoneVariable = MakeHiddenText("TZUTC", 5, kKey);
constinit const HiddenText TimeZoneKeyword = MakeHiddenText("TZUTC:", 6, kKey);
constinit const HiddenText FlagsKeyword = MakeHiddenText("FLAGS", 5, kKey);
constinit const HiddenText RouteKeyword = MakeHiddenText("Via", 3, kKey);
constinit const HiddenText RouteTimeWord = MakeHiddenText("at", 2, kKey);
// The fifteenth text here. RevealedFixedText has 16 slots; once they are full, a further text
// takes over a used one and changes what an earlier returned reference reads.
constinit const HiddenText ClosingText = MakeHiddenText("--- NetAttach-FA", 16, kKey);

}  // namespace support
