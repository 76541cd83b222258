/* The peer of the tool's xlsx export: every row of mp written by libxlsxwriter in its
 * constant-memory mode as inline text cells, with the heading row, and nothing else (no
 * checks, no widths, no temporary file beside the target). What a small C program written for
 * the job would do.
 *
 *   bench_xlsx_peer CARDFILE OUT.xlsx
 */
#include <sqlite3.h>
#include <stdio.h>
#include <xlsxwriter.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s CARDFILE OUT.xlsx\n", argv[0]);
        return 2;
    }
    sqlite3* db = NULL;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK) {
        fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        return 1;
    }
    sqlite3_stmt* select = NULL;
    if (sqlite3_prepare_v2(db, "SELECT * FROM mp", -1, &select, NULL) != SQLITE_OK) {
        fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        return 1;
    }
    lxw_workbook_options options = {.constant_memory = LXW_TRUE};
    lxw_workbook* workbook = workbook_new_opt(argv[2], &options);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, NULL);
    lxw_format* text = workbook_add_format(workbook);
    format_set_num_format(text, "@");
    const int columns = sqlite3_column_count(select);
    for (int c = 0; c < columns; ++c)
        worksheet_write_string(sheet, 0, (lxw_col_t)c, sqlite3_column_name(select, c), text);
    lxw_row_t row = 1;
    while (sqlite3_step(select) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            const unsigned char* value = sqlite3_column_text(select, c);
            if (value && *value)
                worksheet_write_string(sheet, row, (lxw_col_t)c, (const char*)value, text);
        }
        ++row;
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return workbook_close(workbook) == LXW_NO_ERROR ? 0 : 1;
}
