#!/bin/sh
# CPU used by the game while it waits for a key: the program is started in a
# pseudo-terminal, left on its title screen (waiting for the space bar) for
# a number of seconds, and its user + system time from /proc is printed as
# a share of the wall time.
#   tools/measure_waiting_cpu.sh [program] [seconds]   (default build/test/marvon_test, 10 s)
program=${1:-build/test/marvon_test}
seconds=${2:-10}
exec python3 - "$program" "$seconds" <<'PY'
import fcntl, os, pty, select, signal, struct, sys, termios, time
program, seconds = sys.argv[1], float(sys.argv[2])
master, slave = pty.openpty()
fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 40, 0, 0))
pid = os.fork()
if pid == 0:
    os.setsid(); fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
    for fd in (0, 1, 2): os.dup2(slave, fd)
    os.execve(program, [program], dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8"))
def drain(t):
    end = time.time() + t
    while time.time() < end:
        if select.select([master], [], [], 0.05)[0]: os.read(master, 65536)
def cpu_ticks():
    f = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return int(f[11]) + int(f[12])  # utime + stime
drain(1.0)
tick = os.sysconf("SC_CLK_TCK")
t0, c0 = time.time(), cpu_ticks()
drain(seconds)
t1, c1 = time.time(), cpu_ticks()
wall, cpu = t1 - t0, (c1 - c0) / tick
print(f"waiting {wall:.2f} s wall, {cpu:.3f} s CPU = {100 * cpu / wall:.3f} % (resolution {1 / tick:.3f} s)")
os.kill(pid, signal.SIGTERM); os.waitpid(pid, 0)
PY
