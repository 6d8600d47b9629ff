// ordnivan-startup-probe RUNS FOLDER PROGRAM [ARGS...]
//
// Starts the game RUNS times in FOLDER on the current X display and times,
// from the moment before exec: the game's window mapped (the X server's
// MapNotify of a new top-level window), the loading picture drawn and
// graphics.dat loaded (the lines the game's trace writes then). The fades
// that follow the loading picture take a fixed time and are not counted.
// Each run is ended once graphics.dat has loaded. Prints one line per run
// and the medians.
#include <X11/Xlib.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ctime>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

bool trace_has(const std::string& path, const char* text) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.find(text) != std::string::npos) return true;
    return false;
}

struct Run {
    double mapped = -1, splash = -1, loaded = -1;
};

Run run_once(Display* display, const std::string& trace, char** program) {
    Run r;
    unlink(trace.c_str());
    double start = now_ms();
    pid_t child = fork();
    if (child == 0) {
        // The game's own messages (a missing sound card) would mix with ours.
        int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, 1);
            dup2(quiet, 2);
        }
        setenv("ORDNIVAN_TRACE", trace.c_str(), 1);
        execv(program[0], program);
        _exit(127);
    }
    if (child < 0) return r;
    const int fd = ConnectionNumber(display);
    while (now_ms() - start < 15000 && r.loaded < 0) {
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == MapNotify && r.mapped < 0) r.mapped = now_ms() - start;
        }
        if (r.splash < 0 && trace_has(trace, "loading picture drawn")) r.splash = now_ms() - start;
        if (r.loaded < 0 && trace_has(trace, "graphics.dat:")) r.loaded = now_ms() - start;
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 1);
        int status;
        if (waitpid(child, &status, WNOHANG) == child) {
            child = -1;
            break;
        }
    }
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    // Events of the run's window that arrive late belong to no run.
    XSync(display, True);
    return r;
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: ordnivan-startup-probe RUNS FOLDER PROGRAM [ARGS...]\n");
        return 2;
    }
    int runs = atoi(argv[1]);
    if (runs < 1 || runs > 100) runs = 5;
    if (chdir(argv[2]) != 0) {
        fprintf(stderr, "ordnivan-startup-probe: cannot enter %s: %s\n", argv[2], strerror(errno));
        return 1;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        fprintf(stderr, "ordnivan-startup-probe: no X display\n");
        return 1;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, True);
    std::string trace = std::string(argv[2]) + "/startup-trace.log";
    std::vector<double> mapped, splash, loaded;
    for (int i = 0; i < runs; i++) {
        Run r = run_once(display, trace, argv + 3);
        printf("run %d: window mapped %.1f ms, loading picture drawn %.1f ms, graphics.dat loaded "
               "%.1f ms after exec\n",
               i + 1, r.mapped, r.splash, r.loaded);
        if (r.mapped >= 0) mapped.push_back(r.mapped);
        if (r.splash >= 0) splash.push_back(r.splash);
        if (r.loaded >= 0) loaded.push_back(r.loaded);
        usleep(200000);
    }
    printf("median of %d: window mapped %.1f ms, loading picture drawn %.1f ms, graphics.dat "
           "loaded %.1f ms\n",
           runs, median(mapped), median(splash), median(loaded));
    XCloseDisplay(display);
    return mapped.size() == static_cast<size_t>(runs) && splash.size() == static_cast<size_t>(runs)
               ? 0
               : 1;
}
