#pragma once
/// The dispatch identifiers, enumeration values and interface ids the tool uses,
/// named once so that every call reads like the host's member tables.
#include "host/automation.h"

namespace host {

namespace id {
#define SW_ID(name) inline constexpr DispId name{fourcc(#name)};
// application
SW_ID(pFGP)
SW_ID(pCGP) SW_ID(pFTP) SW_ID(pCxP) SW_ID(pFPP) SW_ID(pCPP)  // preferences
    SW_ID(pFCT) SW_ID(pFCG) SW_ID(pFCp)                      // option objects
    SW_ID(pScr) SW_ID(SFdr)                                  // scripts folder
    SW_ID(docs) SW_ID(pacd) SW_ID(flos) SW_ID(cnte) SW_ID(sele)
    // option flags
    SW_ID(FCsS) SW_ID(FIFN) SW_ID(FIHL) SW_ID(FILL) SW_ID(FILS) SW_ID(FIMP) SW_ID(FHWd)
#undef SW_ID
}  // namespace id

namespace enumv {
inline constexpr std::int32_t nada = static_cast<std::int32_t>(fourcc("nada"));
inline constexpr std::int32_t JSLg = static_cast<std::int32_t>(fourcc("JSLg"));
}  // namespace enumv

namespace iid {
inline constexpr Iid Application{"{ABD4CBB2-0CFE-11D1-801D-0060B03C02E4}"};
inline constexpr Iid TextOptions{"{1408EBD9-210E-4A56-8BCE-13D96DF65856}"};
inline constexpr Iid GrepOptions{"{4DDDBCE6-DE1F-49B7-B7FA-212112425A27}"};
inline constexpr Iid GlyphOptions{"{9DFFD927-708D-4AFA-A14C-497D44B9BA89}"};
inline constexpr Iid ScriptPreference{"{3C5D982B-F5F2-40D7-AC27-991D1A532E04}"};
inline constexpr Iid Documents{"{1A5E8DB5-3443-11D1-803C-0060B03C02E4}"};
inline constexpr Iid Document{"{1A5E8DB4-3443-11D1-803C-0060B03C02E4}"};
inline constexpr Iid Stories{"{A3736540-4F5C-11D2-AB07-00C04FA349C7}"};
}  // namespace iid

/// Program identifiers.
inline constexpr std::u16string_view kHostProgId = u"InDesign.Application.CS5";
inline constexpr std::u16string_view kFileSystemProgId = u"Scripting.FileSystemObject";

}  // namespace host
