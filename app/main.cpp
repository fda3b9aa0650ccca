#include "app/cli.hpp"

int main(int argc, char** argv) {
    vx::RunContext run(vx::system_console(), vx::posix_file_system());
    int code = vx::run_main(run, argc, argv);
    run.console.flush();
    return code;
}
