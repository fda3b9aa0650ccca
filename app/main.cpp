#include "app/cli.hpp"

int main(int argc, char** argv) {
    vx::RunContext run(vx::system_console(), vx::posix_file_system());
    // The reference builds: the scalar kernels as a CPU without AVX2 runs them, and the line by line
    // paths of the writer and the decoder, for comparison with this program on the same machine.
#if defined(VORNIX_SCALAR_KERNELS)
    run.settings.kernels = &vx::scalar_line_kernels();
#endif
#if defined(VORNIX_LINE_BY_LINE)
    run.settings.batch_paths = false;
#endif
    int code = vx::run_program(run, argc, argv);
    run.console.flush();
    return code;
}
