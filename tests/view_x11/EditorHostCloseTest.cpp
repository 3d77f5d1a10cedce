// editor-host with several instances of the product, closed by a window manager: a second X client plays
// the manager. It closes a window as managers do: a WM_DELETE_WINDOW message when the window takes part in
// that protocol, else it kills the window's client (XKillClient), which is also what a manager does to a
// window that does not answer. Each close must end only that window's instance; the last one ends the
// process with status 0, also when its audio was playing. The other ways out stop the audio before any
// instance goes too: a screenshot run that lets the view go from an exit handler, and an ending signal.

#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include "tests/view_x11/TestDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0; // windows of the host come and go while the manager looks at them
}

bool waitFor(const std::function<bool()>& done, int seconds)
{
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// The window manager's side: finds a process's top-level windows and closes them.
class WindowManager
{
  public:
    WindowManager() : d(XOpenDisplay(nullptr)) { XSetErrorHandler(&ignoreXErrors); }
    ~WindowManager()
    {
        if (d != nullptr)
            XCloseDisplay(d);
    }
    bool valid() const { return d != nullptr; }

    // The top-level windows whose _NET_WM_PID is pid, by instance number (from the title "editor-host N";
    // the first instance's window is "editor-host").
    std::map<int, Window> windowsOf(pid_t pid)
    {
        std::map<int, Window> found;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count))
            return found;
        const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
        for (unsigned int i = 0; i < count; ++i) {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* value = nullptr;
            const bool ours = XGetWindowProperty(d, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type,
                                                 &format, &items, &after, &value) == Success &&
                              items == 1 && *reinterpret_cast<long*>(value) == pid;
            if (value != nullptr)
                XFree(value);
            char* name = nullptr;
            if (ours && XFetchName(d, children[i], &name) && name != nullptr) {
                const std::string title = name;
                XFree(name);
                if (title == "editor-host")
                    found[1] = children[i];
                else if (title.rfind("editor-host ", 0) == 0)
                    found[std::atoi(title.c_str() + 12)] = children[i];
            }
        }
        if (children != nullptr)
            XFree(children);
        return found;
    }

    // True when the window exists and holds a window of another client (the editor's window 0).
    bool showsAnEditor(Window window)
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, window, &root, &parent, &children, &count))
            return false;
        if (children != nullptr)
            XFree(children);
        return count > 0;
    }

    bool exists(Window window)
    {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(d, window, &attributes) != 0;
    }

    // The manager's close button: a WM_DELETE_WINDOW message when the window takes part in it, else the
    // window's client is killed. Returns whether the client was killed.
    bool close(Window window)
    {
        Atom* protocols = nullptr;
        int count = 0;
        const Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
        bool takesPart = false;
        if (XGetWMProtocols(d, window, &protocols, &count)) {
            for (int i = 0; i < count; ++i)
                takesPart = takesPart || protocols[i] == deleteWindow;
            XFree(protocols);
        }
        if (!takesPart) {
            kill(window);
            return true;
        }
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = window;
        message.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        message.xclient.format = 32;
        message.xclient.data.l[0] = static_cast<long>(deleteWindow);
        message.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, window, False, NoEventMask, &message);
        XSync(d, False);
        return false;
    }

    // Ends the connection of the window's client, as xkill and a manager facing a hung window do.
    void kill(Window window)
    {
        XKillClient(d, window);
        XSync(d, False);
    }

  private:
    Display* d;
};

// editor-host run with its output in a file.
class HostProcess
{
  public:
    explicit HostProcess(const std::vector<std::string>& options)
    {
        const char* tmp = std::getenv("HQZ_TEST_TMP");
        std::string folder = tmp != nullptr ? tmp : "/tmp";
        ::mkdir(folder.c_str(), 0755);
        outputPath = folder + "/editor-host-close-" + std::to_string(::getpid()) + ".txt";
        std::vector<std::string> arguments = {EDITOR_HOST, STAGE_BUNDLE};
        arguments.insert(arguments.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~HostProcess()
    {
        if (pid > 0 && !ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        std::remove(outputPath.c_str());
    }

    bool running()
    {
        if (pid <= 0 || ended)
            return false;
        int raw = 0;
        if (::waitpid(pid, &raw, WNOHANG) != pid)
            return true;
        ended = true;
        status = raw;
        return false;
    }
    // The exit status, -1 for a signal, -2 when it did not end within seconds.
    int waitForExit(int seconds)
    {
        if (!waitFor([&] { return !running(); }, seconds))
            return -2;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The signal that ended the process, 0 when it exited (or has not ended).
    int endingSignal() const { return ended && WIFSIGNALED(status) ? WTERMSIG(status) : 0; }
    std::string output() const
    {
        std::ifstream in(outputPath);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    pid_t pid = 0;

  private:
    std::string outputPath;
    bool ended = false;
    int status = 0;
};

struct Step
{
    int instance;
    bool kill; // XKillClient on the window instead of the manager's close
};

struct CloseCase
{
    const char* name;
    int instances;
    bool play;
    std::vector<Step> steps;
};

void PrintTo(const CloseCase& c, std::ostream* out)
{
    *out << c.name;
}

class EditorHostClose : public ::testing::TestWithParam<CloseCase>
{
};

TEST_P(EditorHostClose, EachWindowEndsOnlyItsInstanceAndTheLastOneTheProcess)
{
    const CloseCase& c = GetParam();
    ASSERT_TRUE(fakegui::useTestDisplay());
    WindowManager manager;
    ASSERT_TRUE(manager.valid());
    std::vector<std::string> options = {"--instances", std::to_string(c.instances)};
    if (c.play)
        options.push_back("--play");
    HostProcess host(options);
    ASSERT_GT(host.pid, 0);
    std::map<int, Window> windows;
    const bool opened = waitFor(
        [&] {
            windows = manager.windowsOf(host.pid);
            if (static_cast<int>(windows.size()) != c.instances || !host.running())
                return !host.running();
            for (const auto& entry : windows)
                if (!manager.showsAnEditor(entry.second))
                    return false;
            return true;
        },
        120);
    ASSERT_TRUE(opened && host.running() && static_cast<int>(windows.size()) == c.instances)
        << "editor-host did not open its editors\n"
        << host.output();
    if (c.play)
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // audio and meters running

    std::string expected; // what editor-host reports, in order
    for (std::size_t n = 0; n < c.steps.size(); ++n) {
        const Step step = c.steps[n];
        SCOPED_TRACE("closing instance " + std::to_string(step.instance));
        const Window window = windows.at(step.instance);
        if (step.kill)
            manager.kill(window);
        else
            EXPECT_FALSE(manager.close(window)) << "the window does not take part in WM_DELETE_WINDOW";
        windows.erase(step.instance);
        if (n + 1 == c.steps.size())
            break;
        ASSERT_TRUE(waitFor([&] { return !manager.exists(window) || !host.running(); }, 60)) << host.output();
        ASSERT_TRUE(host.running()) << "the process ended with windows open\n" << host.output();
        // The others and their editors stay.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (const auto& entry : windows)
            EXPECT_TRUE(manager.showsAnEditor(entry.second))
                << "instance " << entry.first << " lost its editor";
        EXPECT_EQ(manager.windowsOf(host.pid).size(), windows.size());
    }
    const int status = host.waitForExit(120);
    const std::string output = host.output();
    EXPECT_EQ(status, 0) << output;
    // Each instance reports its end once, in the order of the closes; audio stops before the first
    // instance ends.
    std::size_t at = 0;
    for (const Step& step : c.steps) {
        const std::string line = "editor-host: instance " + std::to_string(step.instance) + " closed";
        const std::size_t found = output.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << "\n" << output;
        if (found != std::string::npos)
            at = found + line.size();
    }
    if (c.play) {
        const std::size_t played = output.find("editor-host: played ");
        EXPECT_NE(played, std::string::npos) << output;
        EXPECT_LT(played, output.find("editor-host: instance 1 closed")) << output;
        EXPECT_EQ(output.find("blocks failed"), std::string::npos) << output;
    }
}

// The output's lines in order: each one found after the one before.
::testing::AssertionResult inOrder(const std::string& output, const std::vector<std::string>& lines)
{
    std::size_t at = 0;
    for (const std::string& line : lines) {
        const std::size_t found = output.find(line, at);
        if (found == std::string::npos)
            return ::testing::AssertionFailure() << "\"" << line << "\" missing or out of order in\n" << output;
        at = found + line.size();
    }
    return ::testing::AssertionSuccess();
}

// A screenshot run that plays and lets its view go from an exit handler (after the plug-in's static objects
// were destroyed): the audio thread is stopped and joined before the view and the effect go, so it never
// processes into a freed effect. Repeated, as the race it guards against does not show every time.
TEST(EditorHostExit, AScreenshotRunWhilePlayingStopsTheAudioBeforeItReleasesAtExit)
{
    ASSERT_TRUE(fakegui::useTestDisplay());
    const char* tmp = std::getenv("HQZ_TEST_TMP");
    const std::string shot = std::string(tmp != nullptr ? tmp : "/tmp") + "/editor-host-exit-" +
                             std::to_string(::getpid()) + ".png";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        HostProcess host({"--screenshot", shot, "--after", "1", "--play", "--release-at-exit"});
        ASSERT_GT(host.pid, 0);
        const int status = host.waitForExit(180);
        const std::string output = host.output();
        EXPECT_EQ(status, 0) << "signal " << host.endingSignal() << "\n" << output;
        EXPECT_TRUE(inOrder(output, {shot + ": ", "editor-host: played ", "the view was released at exit"}));
        EXPECT_EQ(output.find("blocks failed"), std::string::npos) << output;
        if (HasFailure())
            break;
    }
    std::remove(shot.c_str());
}

// SIGTERM while two instances play and show their editors: each instance closes as its window would have
// it, the audio first, and editor-host then ends by that signal.
TEST(EditorHostExit, AnEndingSignalClosesEveryInstanceAudioFirst)
{
    ASSERT_TRUE(fakegui::useTestDisplay());
    WindowManager manager;
    ASSERT_TRUE(manager.valid());
    HostProcess host({"--instances", "2", "--play"});
    ASSERT_GT(host.pid, 0);
    const bool opened = waitFor(
        [&] {
            const std::map<int, Window> windows = manager.windowsOf(host.pid);
            if (!host.running())
                return true;
            return windows.size() == 2 && manager.showsAnEditor(windows.begin()->second) &&
                   manager.showsAnEditor(windows.rbegin()->second);
        },
        120);
    ASSERT_TRUE(opened && host.running()) << host.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // audio and meters running
    ASSERT_EQ(::kill(host.pid, SIGTERM), 0);
    EXPECT_EQ(host.waitForExit(120), -1) << host.output();
    EXPECT_EQ(host.endingSignal(), SIGTERM) << host.output();
    EXPECT_TRUE(inOrder(host.output(), {"editor-host: played ", "editor-host: instance 1 closed (signal 15)",
                                        "editor-host: instance 2 closed (signal 15)"}));
}

INSTANTIATE_TEST_SUITE_P(
    WindowManager, EditorHostClose,
    ::testing::Values(CloseCase{"FirstToLast", 3, false, {{1, false}, {2, false}, {3, false}}},
                      CloseCase{"LastToFirst", 3, false, {{3, false}, {2, false}, {1, false}}},
                      CloseCase{"MiddleFirst", 3, false, {{2, false}, {3, false}, {1, false}}},
                      CloseCase{"PlayingClientKilledThenTheOtherClosed", 2, true, {{1, true}, {2, false}}},
                      CloseCase{"PlayingClientKilled", 1, true, {{1, true}}}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

} // namespace
