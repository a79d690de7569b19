// Running out of memory ends the program with its message and status, never
// an abort: allocations fail on request here, through the operator new that
// this test program links in place of the C++ library's, and through calloc
// asked for more than any machine has.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "driver/listing.hpp"
#include "host/terminal/terminal_signals.hpp"
#include "pc/key_names.hpp"
#include "pc/zeroed_allocator.hpp"
#include "support/volumes.hpp"

namespace {

// Once set, every allocation of at least this many bytes fails; 0: none does.
size_t failing_size = 0;

}  // namespace

void* operator new(size_t size)
{
    for (;;) {
        if (failing_size == 0 || size < failing_size) {
            if (void* block = std::malloc(size == 0 ? 1 : size))
                return block;
        }
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr)
            throw std::bad_alloc();
        handler();
    }
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, size_t) noexcept
{
    std::free(block);
}

namespace {

// The death tests start the test program afresh, so the child can be given
// what the sanitizer needs to hand back a null for a calloc too large.
void run_children_afresh()
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* before = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string(before ? before : "") + ":allocator_may_return_null=1";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
}

TEST(OutOfMemory, EndsWithTheDriveBeingReadAndItsOwnStatus)
{
    run_children_afresh();
    struct memory_case {
        const char* what;
        void (*run)(program_fixture& f);
        const char* said;
    };
    const memory_case cases[] = {
        {"the listing's text grows past what is left",
         [](program_fixture& f) {
             std::string out, err;
             failing_size = 4096;
             (void)list_volume(f.p, list_format::json, out, err);
         },
         "dbtree: out of memory reading drive C:\n$"},
        {"the browser's scan and tree lines",
         [](program_fixture& f) {
             f.keys({key_escape});
             failing_size = 4096;
             (void)f.run();
         },
         "dbtree: out of memory reading drive C:\n$"},
        {"the arena's calloc, on the second drive read",
         [](program_fixture& f) {
             f.p.dos.reading_drive = 3;
             (void)zeroed_allocator<uint8_t>().allocate(SIZE_MAX / 4);
         },
         "dbtree: out of memory reading drive D:\n$"},
        {"before any drive is read",
         [](program_fixture&) {
             failing_size = 1;
             ::operator delete(::operator new(16));
         },
         "dbtree: out of memory\n$"},
    };
    // The sanitizer may warn of the calloc it refused before the message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        program_fixture f(flat_tree(400, 20000));
        EXPECT_EXIT(
            {
                end_on_lack_of_memory(&f.p.dos.reading_drive, status_out_of_memory);
                c.run(f);
                std::_Exit(0);
            },
            testing::ExitedWithCode(status_out_of_memory), c.said);
    }
}

}  // namespace
