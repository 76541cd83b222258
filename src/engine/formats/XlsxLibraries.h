#pragma once

#include <QString>

#include <xlsxwriter.h>
#include <zip.h>

// libxlsxwriter and libzip (with OpenSSL's libcrypto under both), loaded the first time an
// xlsx file is written or read rather than linked: every other use of the program, each
// command of the companion tool among them, would pay for loading them at its start.
namespace engine::formats::detail {

struct XlsxWriterFunctions {
    decltype(&::workbook_new_opt) workbook_new_opt;
    decltype(&::workbook_add_worksheet) workbook_add_worksheet;
    decltype(&::workbook_add_format) workbook_add_format;
    decltype(&::workbook_close) workbook_close;
    decltype(&::format_set_num_format) format_set_num_format;
    decltype(&::format_set_bold) format_set_bold;
    decltype(&::worksheet_write_string) worksheet_write_string;
    decltype(&::worksheet_set_column) worksheet_set_column;
    decltype(&::worksheet_freeze_panes) worksheet_freeze_panes;
    decltype(&::lxw_strerror) lxw_strerror;
};

struct ZipFunctions {
    decltype(&::zip_error_init) zip_error_init;
    decltype(&::zip_error_fini) zip_error_fini;
    decltype(&::zip_source_buffer_create) zip_source_buffer_create;
    decltype(&::zip_source_free) zip_source_free;
    decltype(&::zip_open_from_source) zip_open_from_source;
    decltype(&::zip_open) zip_open;
    decltype(&::zip_fdopen) zip_fdopen;
    decltype(&::zip_discard) zip_discard;
    decltype(&::zip_name_locate) zip_name_locate;
    decltype(&::zip_get_num_entries) zip_get_num_entries;
    decltype(&::zip_get_name) zip_get_name;
    decltype(&::zip_stat_init) zip_stat_init;
    decltype(&::zip_stat) zip_stat;
    decltype(&::zip_fopen) zip_fopen;
    decltype(&::zip_fread) zip_fread;
    decltype(&::zip_fclose) zip_fclose;
    decltype(&::zip_strerror) zip_strerror;
    decltype(&::zip_file_strerror) zip_file_strerror;
};

// The library's functions, loaded once; null with the reason in why (a message for people)
// when it cannot be loaded.
const XlsxWriterFunctions* xlsxWriterFunctions(QString* why);
const ZipFunctions* zipFunctions(QString* why);

} // namespace engine::formats::detail
