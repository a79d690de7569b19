// Host set-up: the command line, the drive sources, the front end; then the program.
#include <cstdio>

int main()
{
    std::puts("dbtree: built; the browser is not finished yet");
    return 0;
}
