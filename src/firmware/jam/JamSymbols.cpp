/*
 * Holds the player's named symbols, its control stack and its array storage, and reports failures
 * as status codes. Declaring a name and looking it up both check it, hash it to a bucket and
 * search that bucket's chain; lookups then apply the block scoping of version 2. Vectors of
 * unique_ptr own the symbol and heap records, while buckets and chains are plain pointers into
 * them. Symbols can be added only after jam_init_symbol_table.
 */
#include "firmware/jam/CJAM.h"

#include "firmware/jam/JamText.h"

#include <cctype>
#include <cstring>
#include <new>

namespace {

constexpr int kBuckets = 1021;
constexpr int kStackSize = 16;

// Computed unsigned: a long name only wraps, it never overflows.
int Bucket(const char *name) {
    // The mask drops the case bit, so "ab" and "AB" share bucket 2 * 1 + 2 = 4. They remain
    // different names, because the chain search uses strcmp.
    uint64_t h = 0;
    for (int i = 0; i < 32 && name[i]; ++i)
        h = 2 * h + (static_cast<unsigned char>(name[i]) & 0x1F);
    const auto s = static_cast<int64_t>(h);
    const uint64_t magnitude = s < 0 ? 0 - h : h;
    return static_cast<int>(magnitude % kBuckets);
}

// The limit of 32 leaves room for the terminator in the 33-byte name field, which the strcpy in
// jam_add_symbol relies on.
bool LegalName(const char *name) {
    const size_t n = strlen(name);
    if (n == 0 || n > 32)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (!JamText::IsAlnum(static_cast<unsigned char>(name[i])) && name[i] != '_')
            return false;
    return true;
}

bool IsBlock(JAME_SYMBOL_TYPE type) { return type == JAM_DATA_BLOCK || type == JAM_PROCEDURE_BLOCK; }

}  // namespace

// --- Symbols -------------------------------------------------------------------------------------

int CJAM::jam_init_symbol_table() {
    if (mWorkspace && mWorkspaceSize < 8168)
        return JAMC_OUT_OF_MEMORY;
    mSymbols.clear();
    mBuckets.assign(kBuckets, nullptr);
    return JAMC_SUCCESS;
}

void CJAM::jam_free_symbol_table() {
    mBuckets.clear();
    mSymbols.clear();
}

int CJAM::jam_add_symbol(JAME_SYMBOL_TYPE type, const char *name, int64_t value, long position) {
    if (!LegalName(name))
        return JAMC_ILLEGAL_SYMBOL;
    if (mBuckets.empty())
        return JAMC_INTERNAL_ERROR;
    const int bucket = Bucket(name);
    JAMS_SYMBOL_STRUCT *last = nullptr;
    // A matching name ends the search whatever block declared it, so a name has one record in the
    // whole table. Without a match, last is the tail to append to.
    for (JAMS_SYMBOL_STRUCT *s = mBuckets[bucket]; s; s = s->next) {
        last = s;
        if (strcmp(s->name, name) != 0)
            continue;
        // A DATA block run for a USES list declares its arrays again; they keep being read-only.
        if (mPhase == 4) {
            if (type == JAM_BOOLEAN_ARRAY_WRITABLE && s->type == JAM_BOOLEAN_ARRAY_INITIALIZED)
                type = JAM_BOOLEAN_ARRAY_INITIALIZED;
            else if (type == JAM_INTEGER_ARRAY_WRITABLE && s->type == JAM_INTEGER_ARRAY_INITIALIZED)
                type = JAM_INTEGER_ARRAY_INITIALIZED;
        }
        // Position identifies the declaration: the same name from elsewhere, or with another type,
        // is a redefinition. In version 2 an accepted repeat leaves a block's value alone, so the
        // has-run mark of a DATA block survives.
        if (s->position != position || s->type != type)
            return JAMC_REDEFINED_SYMBOL;
        // The same declaration met again: a loop, a repeated call, a DATA block run again.
        if (mVersion != 2 ||
            (mCurrentBlock && mCurrentBlock->type == JAM_PROCEDURE_BLOCK && !IsBlock(s->type)))
            s->value = value;
        return JAMC_SUCCESS;
    }
    const int status = ReserveFixed(static_cast<long>(sizeof(JAMS_SYMBOL_STRUCT)));
    if (status != JAMC_SUCCESS)
        return status;
    auto record = std::unique_ptr<JAMS_SYMBOL_STRUCT>(new (std::nothrow) JAMS_SYMBOL_STRUCT);
    if (!record)
        return JAMC_OUT_OF_MEMORY;
    strcpy(record->name, name);
    record->type = type;
    record->value = value;
    record->position = position;
    // Outside version 2, an entry in the initialisation list replaces the declared value of a
    // scalar when its record is created.
    if (mVersion != 2 && (type == JAM_INTEGER_SYMBOL || type == JAM_BOOLEAN_SYMBOL)) {
        int64_t listed = 0;
        if (jam_get_init_value(name, &listed))
            record->value = listed;
    }
    // Blocks get no parent, which makes Visible accept them from everywhere.
    record->parent = IsBlock(type) ? nullptr : mCurrentBlock;
    if (last)
        last->next = record.get();
    else
        mBuckets[bucket] = record.get();
    mSymbols.push_back(std::move(record));
    return JAMC_SUCCESS;
}

// Splits the list at commas and strips spaces and closing semicolons from each item, so "A, B;"
// names A and B. Matching is case-sensitive, and a procedure without a list names nothing.
bool CJAM::UsesListNames(const JAMS_SYMBOL_STRUCT *procedure, const char *name) const {
    if (!procedure || procedure->type != JAM_PROCEDURE_BLOCK || !procedure->heap)
        return false;
    const std::string &uses = procedure->heap->text;
    size_t begin = 0;
    while (begin <= uses.size()) {
        size_t end = uses.find(',', begin);
        if (end == std::string::npos)
            end = uses.size();
        size_t a = begin, b = end;
        while (a < b && uses[a] == ' ')
            ++a;
        while (b > a && (uses[b - 1] == ' ' || uses[b - 1] == ';'))
            --b;
        if (uses.compare(a, b - a, name) == 0 && strlen(name) == b - a)
            return true;
        begin = end + 1;
    }
    return false;
}

// In version 2 a symbol with a parent is open to that block and to procedures whose USES list
// names it; with no current block it is hidden.
bool CJAM::Visible(const JAMS_SYMBOL_STRUCT *symbol) const {
    if (mVersion != 2 || !symbol->parent || symbol->parent == mCurrentBlock || symbol == mCurrentBlock)
        return true;
    if (mCheckingUsesList && IsBlock(symbol->type))
        return true;
    return UsesListNames(mCurrentBlock, symbol->parent->name);
}

int CJAM::jam_get_symbol_record(const char *name, JAMS_SYMBOL_STRUCT **record) {
    *record = nullptr;
    if (mBuckets.empty() || !LegalName(name))
        return JAMC_UNDEFINED_SYMBOL;
    for (JAMS_SYMBOL_STRUCT *s = mBuckets[Bucket(name)]; s; s = s->next) {
        if (strcmp(s->name, name) != 0)
            continue;
        // Names are unique across the table, so a hidden match ends the search with a scope error
        // instead of looking further.
        if (!Visible(s))
            return JAMC_SCOPE_ERROR;
        *record = s;
        return JAMC_SUCCESS;
    }
    return JAMC_UNDEFINED_SYMBOL;
}

int CJAM::jam_set_symbol_value(JAME_SYMBOL_TYPE type, const char *name, int64_t value) {
    JAMS_SYMBOL_STRUCT *record = nullptr;
    const int status = jam_get_symbol_record(name, &record);
    if (status != JAMC_SUCCESS)
        return status;
    if (record->type != type)
        return JAMC_TYPE_MISMATCH;
    record->value = value;
    return JAMC_SUCCESS;
}

bool CJAM::jam_get_init_value(const char *name, int64_t *value) const {
    if (!mInitList)
        return false;
    // The list ends at a null pointer. The first entry with the name decides: if it is malformed
    // the result is false, and later duplicates are not tried.
    for (char **entry = mInitList; *entry; ++entry) {
        const char *p = *entry;
        size_t n = 0;
        while (JamText::IsAlnum(static_cast<unsigned char>(p[n])) || p[n] == '_')
            ++n;
        // Comparing lengths keeps "count1" from matching "count"; unlike in the symbol table, case
        // is ignored.
        if (n != strlen(name) || strncasecmp(p, name, n) != 0)
            continue;
        p += n;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p++ != '=')
            return false;
        while (*p == ' ' || *p == '\t')
            ++p;
        const bool negative = *p == '-';
        if (negative)
            ++p;
        if (!JamText::IsDigit(static_cast<unsigned char>(*p)))
            return false;
        uint64_t v = 0;
        // Reading stops at the first non-digit, so "X = -12" gives -12 and "X=0x10" gives 0.
        // Unsigned arithmetic lets an oversized number wrap.
        for (; JamText::IsDigit(static_cast<unsigned char>(*p)); ++p)
            v = v * 10 + static_cast<uint64_t>(*p - '0');
        *value = static_cast<int64_t>(negative ? 0 - v : v);
        return true;
    }
    return false;
}

// --- Stack ---------------------------------------------------------------------------------------

int CJAM::jam_init_stack() {
    for (JAMS_STACK_RECORD &r : mStack)
        r = JAMS_STACK_RECORD();
    return JAMC_SUCCESS;
}

void CJAM::jam_free_stack() { jam_init_stack(); }

int CJAM::StackDepth() const {
    int depth = 0;
    // Depth is not stored: the first free slot marks it, so a record pushed with type
    // JAM_STACK_FREE would be overwritten by the next push.
    while (depth < kStackSize && mStack[depth].type != JAM_STACK_FREE)
        ++depth;
    return depth;
}

int CJAM::jam_push_stack_record(const JAMS_STACK_RECORD &record) {
    const int depth = StackDepth();
    if (depth >= kStackSize)
        return JAMC_OUT_OF_MEMORY;
    mStack[depth] = record;
    return JAMC_SUCCESS;
}

JAMS_STACK_RECORD *CJAM::jam_peek_stack_record() {
    const int depth = StackDepth();
    return depth > 0 ? &mStack[depth - 1] : nullptr;
}

int CJAM::jam_pop_stack_record() {
    JAMS_STACK_RECORD *top = jam_peek_stack_record();
    if (!top)
        return JAMC_OUT_OF_MEMORY;
    *top = JAMS_STACK_RECORD();
    return JAMC_SUCCESS;
}

// --- Heap ----------------------------------------------------------------------------------------

int CJAM::jam_init_heap() {
    mHeap.clear();
    mHeapHead = nullptr;
    mHeapCount = 0;
    return JAMC_SUCCESS;
}

// The heap pointers held by symbols are not reset here, so they must not be followed afterwards.
void CJAM::jam_free_heap() {
    mHeapHead = nullptr;
    mHeap.clear();
    mHeapCount = 0;
}

int CJAM::jam_add_heap_record(JAMS_SYMBOL_STRUCT *symbol, JAMS_HEAP_STRUCT **heap, long dimension) {
    *heap = nullptr;
    if (dimension < 0)
        return JAMC_BOUNDS_ERROR;
    long bytes = 0;
    const bool integers =
        symbol && (symbol->type == JAM_INTEGER_ARRAY_WRITABLE || symbol->type == JAM_INTEGER_ARRAY_INITIALIZED);
    const bool booleans =
        symbol && (symbol->type == JAM_BOOLEAN_ARRAY_WRITABLE || symbol->type == JAM_BOOLEAN_ARRAY_INITIALIZED);
    // Sizes past what any program could hold are an allocation failure, never an attempt.
    if (dimension > (1L << 31))
        return JAMC_OUT_OF_MEMORY;
    // Booleans are packed 32 to a word, rounded up: 33 elements take (33 + 31) / 32 = 2 words,
    // counted as 16 bytes.
    if (integers)
        bytes = dimension * 8;
    else if (booleans)
        bytes = ((dimension + 31) / 32) * 8;
    else
        bytes = dimension;
    // No program of a programmable-logic device needs more; larger claims are refused, not tried.
    if (bytes > 256L * 1024 * 1024)
        return JAMC_OUT_OF_MEMORY;
    int status = ReserveFixed(bytes + static_cast<long>(sizeof(JAMS_HEAP_STRUCT)));
    if (status != JAMC_SUCCESS)
        return status;
    auto record = std::unique_ptr<JAMS_HEAP_STRUCT>(new (std::nothrow) JAMS_HEAP_STRUCT);
    if (!record)
        return JAMC_OUT_OF_MEMORY;
    // Running out of memory becomes a status code; the record is not linked yet, so unique_ptr
    // frees it and the list is unchanged.
    try {
        if (integers)
            record->integers.assign(static_cast<size_t>(dimension), 0);
        else if (booleans)
            record->bits.assign(static_cast<size_t>((dimension + 31) / 32), 0);
        else
            record->text.reserve(static_cast<size_t>(dimension));
    } catch (const std::bad_alloc &) {
        return JAMC_OUT_OF_MEMORY;
    }
    record->symbol = symbol;
    record->dimension = dimension;
    // New records go to the front, so the list runs from newest to oldest. The symbol's own heap
    // field is not set here.
    record->next = mHeapHead;
    mHeapHead = record.get();
    *heap = record.get();
    mHeap.push_back(std::move(record));
    ++mHeapCount;
    return JAMC_SUCCESS;
}
