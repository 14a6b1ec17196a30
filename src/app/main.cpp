#include "app/startup.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    int status = valdora::run_launcher(argc, argv);
    // Tasks of asynchronous commands may still be running on worker threads;
    // end the process without tearing down what they might still read.
    std::fflush(nullptr);
    _exit(status);
}
