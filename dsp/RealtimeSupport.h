#pragma once
// What the threads of the convolution engine need from the processor and the scheduler: the denormal
// flush for the calls that compute audio, and a raised priority for the workers the audio thread may
// wait for.

namespace hqz::dsp {

// Sets flush-to-zero and denormals-are-zero for the calling thread while the object lives and restores
// the previous control word afterwards. Tiny values (a decaying tail, a silent input after sound) are
// then computed as zero instead of at a fraction of the speed. No system call, no allocation.
class DenormalFlush {
public:
    DenormalFlush();
    ~DenormalFlush();
    DenormalFlush(const DenormalFlush&) = delete;
    DenormalFlush& operator=(const DenormalFlush&) = delete;

private:
    unsigned saved_;
};

// Sets flush-to-zero and denormals-are-zero for the rest of the calling thread's life (worker threads).
void flushDenormalsOnThisThread();

// Raises the calling thread to the lowest nice value it may have: -20 with the privilege, else as low as
// the process's nice limit allows. Against ordinary load (processes at nice 0) such a thread is
// scheduled at once on waking and keeps its processor. Real-time scheduling is not used: measured on the
// convolution benchmark, real-time workers cost 1.5 to 1.7 times the processor time of the same work and
// doubled the audio thread's 99th-percentile block time (a woken real-time worker preempts the audio
// thread on its processor, and preempts a real-time audio thread of lower priority too), while under
// load they kept the audio thread no better than this. Never fails; false when nothing was granted.
bool setHighestWorkerPriority();

} // namespace hqz::dsp
