#include "olauncher/SignalStack.h"

#include <csignal>
#include <cstdlib>

namespace {

// Room for the crash handler's fixed buffers and a backtrace.
constexpr size_t stackSize = 128 * 1024;

class AlternateStack
{
public:
    AlternateStack()
    {
        stack_t current{};
        // One set by someone else (a sanitizer's runtime) stays when it is
        // big enough for our handler.
        if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_ONSTACK) ||
            (!(current.ss_flags & SS_DISABLE) && current.ss_size >= stackSize))
            return;
        m_memory = std::malloc(stackSize);
        if (!m_memory)
            return;
        stack_t stack{};
        stack.ss_sp = m_memory;
        stack.ss_size = stackSize;
        if (sigaltstack(&stack, nullptr) != 0) {
            std::free(m_memory);
            m_memory = nullptr;
        }
    }

    ~AlternateStack()
    {
        if (!m_memory)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        std::free(m_memory);
    }

    AlternateStack(const AlternateStack &) = delete;
    AlternateStack &operator=(const AlternateStack &) = delete;

private:
    void *m_memory = nullptr;
};

} // namespace

namespace SignalStack {

void giveThisThreadOne()
{
    // Made on the thread's first call, freed when the thread ends.
    thread_local AlternateStack stack;
    (void)stack;
}

} // namespace SignalStack
