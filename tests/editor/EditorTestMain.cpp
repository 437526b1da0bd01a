// Runs the editor tests inside a JUCE GUI session with a throw-away home folder,
// so presets and settings never touch the real user's folders.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Last: Xlib's macros (None, Bool, Status) clash with the headers above.
#include <X11/Xlib.h>

#include <cstdlib>
#include <filesystem>

namespace
{
// Xvfb has no window manager; JUCE's window-manager atoms then raise BadAtom,
// which Xlib's default handler turns into an exit.
int ignoreXErrors (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    char homeTemplate[] = "/tmp/quelfa-editor-tests-XXXXXX";
    const char* home = mkdtemp (homeTemplate);

    if (home == nullptr)
        return 1;

    setenv ("HOME", home, 1);
    XSetErrorHandler (ignoreXErrors);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceSession;
        result = RUN_ALL_TESTS();
        juce::PopupMenu::dismissAllActiveMenus();
    }

    // Something may still be writing into the folder (a font cache); a leftover
    // temporary folder must not turn a passing run into an abort.
    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}
