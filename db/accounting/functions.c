/*
 * SQLite extension with the accounting engine's functions that SQLite lacks, so that the
 * accounting statements run unchanged on the SQLite stand-in:
 *
 *   IF(cond, a, b)  a when cond is true (a non-zero number), else b; a NULL cond counts as false.
 *   ASCII(text)     the code of the first byte of the text; 0 for an empty text (also for a text
 *                   that holds only the character of code 0); NULL for NULL.
 *
 * Loaded by the SQLite3 ODBC driver with LoadExt=<path>/libaccountingfunctions.so; SQLite finds
 * the entry point sqlite3_accountingfunctions_init from the file name.
 */
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

static int isTrue(sqlite3_value* v) {
    switch (sqlite3_value_numeric_type(v)) {
    case SQLITE_NULL:
        return 0;
    case SQLITE_INTEGER:
        return sqlite3_value_int64(v) != 0;
    default:
        /* a real, or a text that does not read as a number: the engine takes its numeric value */
        return sqlite3_value_double(v) != 0.0;
    }
}

static void ifFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    (void)argc;
    sqlite3_result_value(ctx, isTrue(argv[0]) ? argv[1] : argv[2]);
}

static void asciiFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    (void)argc;
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    /* Read the bytes with their stored length: a text may begin with the character of code 0. */
    const unsigned char* text = sqlite3_value_text(argv[0]);
    const int length = sqlite3_value_bytes(argv[0]);
    sqlite3_result_int(ctx, (text != 0 && length > 0) ? text[0] : 0);
}

#ifdef _WIN32
__declspec(dllexport)
#endif
int sqlite3_accountingfunctions_init(sqlite3* db, char** errorMessage, const sqlite3_api_routines* api) {
    (void)errorMessage;
    SQLITE_EXTENSION_INIT2(api);
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    int rc = sqlite3_create_function(db, "IF", 3, flags, 0, ifFunction, 0, 0);
    if (rc == SQLITE_OK) rc = sqlite3_create_function(db, "ASCII", 1, flags, 0, asciiFunction, 0, 0);
    return rc;
}
