#include "cli/Commands.h"

#include <QCoreApplication>

// jemalloc's settings (read by it at start-up, when the tool is linked with it): two arenas
// serve an import's few threads as fast as one per processor, in less memory.
extern "C" {
extern const char* malloc_conf;
const char* malloc_conf = "narenas:2";
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return cli::run(app.arguments());
}
