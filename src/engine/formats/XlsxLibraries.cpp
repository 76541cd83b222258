/*
 * Binds the two xlsx libraries at run time: each accessor resolves its list of names into a static
 * table of function pointers on its first call and hands out that table's address from then on.
 * The outcome, good or bad, is settled once per library and kept, so a failed load is not tried
 * again during the run and later callers get the same message. The names in each array must stand
 * in the order of the fields of the matching struct, because the pointers are filled in by
 * position.
 */
#include "engine/formats/XlsxLibraries.h"

#include <dlfcn.h>

#include <mutex>

namespace engine::formats::detail {
namespace {

// A library's functions by name, all or none; the library stays loaded for the rest of the run.
class Loaded {
public:
    template <typename Functions, std::size_t N>
    bool load(const char* library, Functions& functions, const char* const (&names)[N]) {
        // Stops the build when names and fields differ in number: 10 names need a struct of 80
        // bytes where pointers have 8. Two entries in the wrong order still pass, and would call
        // one function through another's signature.
        static_assert(sizeof(Functions) == N * sizeof(void*));
        // RTLD_NOW resolves the library's own undefined functions here, so that a gap shows as a
        // failed load and not in the middle of a workbook.
        void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            m_error = QStringLiteral("载入不了读写 xlsx 的库 %1：%2")
                          .arg(QString::fromUtf8(library), QString::fromLocal8Bit(::dlerror()));
            return false;
        }
        auto* entries = reinterpret_cast<void**>(&functions);
        for (std::size_t i = 0; i < N; ++i) {
            entries[i] = ::dlsym(handle, names[i]);
            // The table may be filled in part at this point; the accessors return null after a
            // failed load, so no caller gets to see it.
            if (!entries[i]) {
                m_error = QStringLiteral("读写 xlsx 的库 %1 缺少 %2，请重新安装")
                              .arg(QString::fromUtf8(library), QString::fromUtf8(names[i]));
                return false;
            }
        }
        return true;
    }
    QString error() const { return m_error; }

private:
    QString m_error;
};

} // namespace

const XlsxWriterFunctions* xlsxWriterFunctions(QString* why) {
    static XlsxWriterFunctions functions{};
    static Loaded loaded;
    static bool ok = false;
    static std::once_flag once;
    // Threads that arrive during the first call wait for it to end, so ok and the table can be
    // read below without a lock.
    std::call_once(once, [] {
        static const char* const names[] = {"workbook_new_opt",       "workbook_add_worksheet",
                                            "workbook_add_format",    "workbook_close",
                                            "format_set_num_format",  "format_set_bold",
                                            "worksheet_write_string", "worksheet_set_column",
                                            "worksheet_freeze_panes", "lxw_strerror"};
        ok = loaded.load(FHL_XLSXWRITER_SONAME, functions, names);
    });
    if (!ok && why)
        *why = loaded.error();
    return ok ? &functions : nullptr;
}

const ZipFunctions* zipFunctions(QString* why) {
    static ZipFunctions functions{};
    static Loaded loaded;
    static bool ok = false;
    static std::once_flag once;
    std::call_once(once, [] {
        static const char* const names[] = {"zip_error_init",
                                            "zip_error_fini",
                                            "zip_source_buffer_create",
                                            "zip_source_free",
                                            "zip_open_from_source",
                                            "zip_open",
                                            "zip_fdopen",
                                            "zip_discard",
                                            "zip_name_locate",
                                            "zip_get_num_entries",
                                            "zip_get_name",
                                            "zip_stat_init",
                                            "zip_stat",
                                            "zip_fopen",
                                            "zip_fread",
                                            "zip_fclose",
                                            "zip_strerror",
                                            "zip_file_strerror"};
        ok = loaded.load(FHL_LIBZIP_SONAME, functions, names);
    });
    if (!ok && why)
        *why = loaded.error();
    return ok ? &functions : nullptr;
}

} // namespace engine::formats::detail
