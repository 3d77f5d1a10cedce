// The editor opened through the bundle as a host opens it, each time in a fresh process (a child of the
// benchmark): the module loaded, the effect and its controller created, the view created and attached to
// a host window, and the run loop driven until the editor's first frame shows on the X window. Reported:
// that time, its parts, and the resident memory the process gained (module, plug-in and editor).
//
//   bench_editor_open [--bundle PATH] [--against PATH] [benchmark options]
//
// --against runs a second bundle (another build) in the same iterations, alternating with the first, and
// reports its figures and the ratios beside them. Runs on $DISPLAY, or on a private Xvfb when none is set.

#include <benchmark/benchmark.h> // before Xlib, whose macros clash with it

#include "tools/editor-host/EditorHost.h"

#include <X11/Xutil.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string selfPath;
std::string bundlePath = HQZ_STAGE_BUNDLE;
std::string againstPath;

double residentMB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The editor has drawn: three rows across the window hold many colours (before its first frame the
// window shows one: whatever lay below it). Rows only, because reading the window back costs time too.
bool windowShowsAFrame(Display* display, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return false;
    std::vector<unsigned long> seen;
    for (int quarter = 1; quarter <= 3; ++quarter) {
        XImage* row = XGetImage(display, window, 0, attributes.height * quarter / 4,
                                static_cast<unsigned>(attributes.width), 1, AllPlanes, ZPixmap);
        if (row == nullptr)
            return false;
        for (int x = 0; x < row->width && seen.size() < 8; ++x) {
            const unsigned long pixel = XGetPixel(row, x, 0) & 0xffffffu;
            if (std::find(seen.begin(), seen.end(), pixel) == seen.end())
                seen.push_back(pixel);
        }
        XDestroyImage(row);
    }
    return seen.size() >= 8;
}

// The child: one open, its figures on standard output as a last line "figures total load view rss" (ms,
// ms, ms, MB). 0 on success.
int openOnce(const std::string& path)
{
    using namespace editorhost;
    const double startMB = residentMB();
    const Clock::time_point start = Clock::now();
    PluginBundle bundle(path);
    if (!bundle.error().empty()) {
        std::fprintf(stderr, "bench_editor_open: %s\n", bundle.error().c_str());
        return 1;
    }
    HostApplication context;
    Vst::IEditController* controller = bundle.openController(&context);
    if (controller == nullptr)
        return 1;
    const double loadedMs = msSince(start);
    IPlugView* view = controller->createView("editor");
    if (view == nullptr)
        return 1;
    int status = 1;
    double totalMs = 0.0;
    {
        HostFrame frame;
        view->setFrame(&frame);
        ViewRect size{};
        view->getSize(&size);
        HostWindow window(std::max(1, size.right - size.left), std::max(1, size.bottom - size.top), "bench");
        if (window.valid()) {
            frame.display = window.display;
            frame.window = window.window;
            XMapWindow(window.display, window.window);
            XSync(window.display, False);
            if (view->attached(window.parentHandle(), kPlatformTypeX11EmbedWindowID) == kResultOk) {
                for (int i = 0; i < 2000; ++i) {
                    frame.runOnce(3);
                    const auto children = window.children();
                    if (!children.empty() && windowShowsAFrame(window.display, children.front())) {
                        totalMs = msSince(start);
                        status = 0;
                        break;
                    }
                }
                view->removed();
            }
        }
        view->setFrame(nullptr);
    }
    view->release();
    if (status == 0)
        std::printf("\nfigures %f %f %f %f\n", totalMs, loadedMs, totalMs - loadedMs, residentMB() - startMB);
    std::fflush(stdout);
    // The figures are out: a host would close the editor now, which is not measured.
    std::_Exit(status);
}

struct Figures {
    double totalMs = 0, loadMs = 0, viewMs = 0, residentMB = 0;
    bool ok = false;
};

Figures runChild(const std::string& path)
{
    Figures f;
    int out[2];
    if (pipe(out) != 0)
        return f;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execl(selfPath.c_str(), selfPath.c_str(), "--child", path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // The plug-in may print lines of its own before the figures.
    const std::size_t at = text.rfind("\nfigures ");
    f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && at != std::string::npos &&
           std::sscanf(text.c_str() + at, "\nfigures %lf %lf %lf %lf", &f.totalMs, &f.loadMs, &f.viewMs, &f.residentMB) == 4;
    return f;
}

void BM_EditorOpenThroughBundle(benchmark::State& state)
{
    Figures sum, other;
    int runs = 0;
    for (auto _ : state) {
        // The other bundle first in every other iteration, so neither always runs on a warmer machine.
        Figures before;
        if (!againstPath.empty() && runs % 2 == 0)
            before = runChild(againstPath);
        const Figures now = runChild(bundlePath);
        if (!againstPath.empty() && runs % 2 == 1)
            before = runChild(againstPath);
        if (!now.ok || (!againstPath.empty() && !before.ok)) {
            state.SkipWithError("the editor did not open");
            return;
        }
        state.SetIterationTime(now.totalMs / 1000.0);
        sum.totalMs += now.totalMs;
        sum.loadMs += now.loadMs;
        sum.viewMs += now.viewMs;
        sum.residentMB += now.residentMB;
        other.totalMs += before.totalMs;
        other.residentMB += before.residentMB;
        ++runs;
    }
    if (runs == 0)
        return;
    state.counters["load_ms"] = sum.loadMs / runs;
    state.counters["view_ms"] = sum.viewMs / runs;
    state.counters["MB_resident"] = sum.residentMB / runs;
    if (!againstPath.empty()) {
        state.counters["against_ms"] = other.totalMs / runs;
        state.counters["against_MB"] = other.residentMB / runs;
        state.counters["time_ratio"] = sum.totalMs / other.totalMs;
        state.counters["memory_ratio"] = sum.residentMB / other.residentMB;
    }
}
BENCHMARK(BM_EditorOpenThroughBundle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

} // namespace

int main(int argc, char** argv)
{
    selfPath = "/proc/self/exe";
    char resolved[4096];
    const ssize_t n = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
    if (n > 0)
        selfPath.assign(resolved, static_cast<std::size_t>(n));
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0)
        return openOnce(argv[2]);
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--bundle") == 0 && i + 1 < argc)
            bundlePath = argv[++i];
        else if (std::strcmp(argv[i], "--against") == 0 && i + 1 < argc)
            againstPath = argv[++i];
        else
            rest.push_back(argv[i]);
    }
    int restCount = static_cast<int>(rest.size());
    const bool ownServer = std::getenv("DISPLAY") == nullptr && !editorhost::startXvfb(2200, 1400).empty();
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (ownServer)
        editorhost::stopXvfb();
    return 0;
}
