#pragma once
// The resource numbers of the pictures in the Windows executable (app/win32/korvath.rc), which
// the picture table (pictures.h) names and the Win32 backend loads them by. Only the
// application's icon has a name, MAINICON: named icon groups come before numbered ones in the
// executable's resources, and the Explorer, shortcuts, Alt+Tab and the firewall's prompt show
// the first group as the program's icon. Included by the resource compiler as well: nothing
// here but numbers.
#define KORVATH_PICTURE_CONNECTED 101
#define KORVATH_PICTURE_TO_ICON 102
#define KORVATH_PICTURE_CLOSE 103
#define KORVATH_PICTURE_TRY 104
#define KORVATH_PICTURE_AUTO 105
#define KORVATH_PICTURE_OK 106
