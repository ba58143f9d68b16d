/*
 * Carries out the statements of a Jam or STAPL program one at a time. CheckLanguage first settles
 * the language and tests the phase, then ExecuteStatement hands the text after the keyword to the
 * matching handler. Control flow works by moving the read position: calls and loops push a record
 * holding a position, and the statement that ends them checks the top record and seeks back.
 * Blocks and labels that are not known yet are found by reading ahead. The symbol table, the
 * stack, mVersion, mPhase and mCurrentBlock are shared by the handlers, so whatever changes them
 * for a nested block has to put them back.
 */
#include "firmware/jam/CJAM.h"

#include "firmware/jam/JamText.h"

#include <cctype>
#include <cstring>

namespace {

bool NameChar(char c) { return JamText::IsAlnum(static_cast<unsigned char>(c)) || c == '_'; }

// Drops the closing ';' and surrounding blanks.
std::string Body(const char *text) {
    std::string s = JamText::Trim(text);
    // Callers depend on the semicolon being gone: an empty result means that the statement had no
    // operand.
    if (!s.empty() && s.back() == ';')
        s.pop_back();
    return JamText::Trim(s);
}

// Position of word standing on its own (outside strings), or npos.
size_t FindWord(const std::string &text, const char *word) {
    const size_t n = strlen(word);
    bool quoted = false;
    for (size_t i = 0; i + n <= text.size(); ++i) {
        // Each quote flips the flag, so a THEN inside a printed string does not end the condition
        // of an IF.
        if (text[i] == '"')
            quoted = !quoted;
        if (quoted || text.compare(i, n, word) != 0)
            continue;
        // Both neighbours must be characters that cannot belong to a name: TO is not found in
        // TOTAL or in STOP.
        if ((i == 0 || !NameChar(text[i - 1])) && (i + n == text.size() || !NameChar(text[i + n])))
            return i;
    }
    return std::string::npos;
}

// Splits "name rest" into the leading name and the remainder.
std::string LeadingName(const std::string &text, std::string *rest) {
    // For "data[3]" the name is "data" and the rest "[3]". Text that starts with another character
    // gives an empty name, which callers can test for.
    size_t n = 0;
    while (n < text.size() && NameChar(text[n]))
        ++n;
    if (rest)
        *rest = JamText::Trim(text.substr(n));
    return text.substr(0, n);
}

// Both the writable and the initialised kinds count; code that stores into an array has to rule
// out the initialised ones itself.
bool IsArray(JAME_SYMBOL_TYPE t) {
    return t == JAM_INTEGER_ARRAY_WRITABLE || t == JAM_BOOLEAN_ARRAY_WRITABLE || t == JAM_INTEGER_ARRAY_INITIALIZED ||
           t == JAM_BOOLEAN_ARRAY_INITIALIZED;
}

}  // namespace

// Settles the language from the statements met and then applies the phase rules, which hold for
// STAPL alone. mVersion is 0 while undecided, 1 for Jam and 2 for STAPL. It must run before a
// statement is carried out, because the handlers choose their behaviour by mVersion.
int CJAM::CheckLanguage(JAME_INSTRUCTION instruction) {
    enum { Both, SetsJam, JamOnly, StaplOnly, SetsStapl } language = Both;
    // Phases a STAPL program may be in; 0 means any.
    int phases = 0;
    // Phase 3 is the body of a procedure and phase 4 that of a data block; phases 0 to 2 are the
    // start, the notes and the action list.
    const int p3 = 1 << 3, p34 = (1 << 3) | (1 << 4);
    switch (instruction) {
    case JAM_ACTION_INSTR: language = StaplOnly; break;
    case JAM_BOOLEAN_INSTR: language = SetsJam; phases = p34; break;
    case JAM_CALL_INSTR: case JAM_GOTO_INSTR: language = SetsJam; phases = p3; break;
    // Refused in both languages and before mVersion is touched: a CRC statement is not something
    // to execute.
    case JAM_CRC_INSTR: return JAMC_PHASE_ERROR;
    case JAM_DATA_INSTR: case JAM_PROCEDURE_INSTR: language = StaplOnly; break;
    case JAM_ENDDATA_INSTR: case JAM_ENDPROC_INSTR: language = StaplOnly; break;
    case JAM_FREQUENCY_INSTR: language = StaplOnly; phases = p3; break;
    case JAM_INTEGER_INSTR: phases = p34; break;
    case JAM_LET_INSTR: case JAM_PADDING_INSTR: case JAM_RETURN_INSTR: language = JamOnly; break;
    case JAM_NOTE_INSTR: phases = (1 << 0) | (1 << 1); break;
    case JAM_REM_INSTR: case JAM_VECTOR_INSTR: case JAM_VMAP_INSTR: break;
    case JAM_TRST_INSTR: language = SetsStapl; phases = p3; break;
    case JAM_DRSCAN_INSTR: case JAM_DRSTOP_INSTR: case JAM_IRSCAN_INSTR: case JAM_IRSTOP_INSTR:
    case JAM_STATE_INSTR: case JAM_WAIT_INSTR: case JAM_PREDR_INSTR: case JAM_PREIR_INSTR:
    case JAM_POSTDR_INSTR: case JAM_POSTIR_INSTR: case JAM_EXIT_INSTR: case JAM_EXPORT_INSTR:
    case JAM_FOR_INSTR: case JAM_IF_INSTR: case JAM_NEXT_INSTR: case JAM_POP_INSTR: case JAM_PRINT_INSTR:
    case JAM_PUSH_INSTR: case JAM_NO_INSTR:
        phases = p3;
        break;
    }
    switch (language) {
    case Both: break;
    case SetsJam:
        // These statements exist in both languages, so they decide for Jam just when nothing has
        // been decided yet. A BOOLEAN in a data block, met after an ACTION, leaves the version at
        // 2.
        if (mVersion == 0)
            mVersion = 1;
        break;
    case JamOnly:
        // A statement of one language in a program already known to be in the other is a syntax
        // error; otherwise it fixes the language for the rest of the run.
        if (mVersion == 2)
            return JAMC_SYNTAX_ERROR;
        mVersion = 1;
        break;
    case StaplOnly:
    case SetsStapl:
        if (mVersion == 1)
            return JAMC_SYNTAX_ERROR;
        mVersion = 2;
        break;
    }
    if (mVersion != 2)
        return JAMC_SUCCESS;
    // In phase 2 the action list is still being read. Reaching the first block there means that no
    // ACTION matched the requested name, which deserves its own result, so this test comes before
    // the phase test.
    if ((instruction == JAM_DATA_INSTR || instruction == JAM_PROCEDURE_INSTR) && mPhase == 2)
        return JAMC_ACTION_NOT_FOUND;
    if (instruction == JAM_DATA_INSTR)
        phases = p34;
    if (instruction == JAM_PROCEDURE_INSTR)
        phases = p3;
    // Bit n of phases stands for phase n. The mask for phases 3 and 4 is 0x18: shifted by 4 it
    // gives 1 and passes, shifted by 1 it gives 0x0C, whose lowest bit is clear, and fails.
    if (phases != 0 && !((phases >> mPhase) & 1))
        return JAMC_PHASE_ERROR;
    return JAMC_SUCCESS;
}

int CJAM::jam_execute_statement(char *statement, bool *done, bool *reuse, int *exitCode) {
    // Passes no ReadStatement, so a scan run this way splits its operands anew on each call.
    return ExecuteStatement(statement, jam_get_instruction(statement), nullptr, done, reuse, exitCode);
}

// read: the statement as read, when statement holds its text unchanged (not the tail of an IF).
int CJAM::ExecuteStatement(char *statement, JAME_INSTRUCTION instruction, ReadStatement *read, bool *done, bool *reuse,
                           int *exitCode) {
    int status = CheckLanguage(instruction);
    if (status != JAMC_SUCCESS)
        return status;
    char *text = statement;
    // Moves text past the keyword. A statement without a keyword starts with its target's name,
    // which has to stay in place.
    while (JamText::IsAlpha(static_cast<unsigned char>(*text)) && instruction != JAM_NO_INSTR)
        ++text;
    switch (instruction) {
    case JAM_NO_INSTR: {
        // STAPL writes assignments without a keyword, while Jam needs LET.
        if (mVersion != 2)
            return JAMC_SYNTAX_ERROR;
        const std::string name = LeadingName(statement, nullptr);
        JAMS_SYMBOL_STRUCT *symbol = nullptr;
        // The leading word must name a variable. An unknown word is reported as a syntax error and
        // not as an undefined symbol, since it may just as well be a misspelt keyword.
        if (name.empty() || jam_get_symbol_record(name.c_str(), &symbol) != JAMC_SUCCESS ||
            !(symbol->type == JAM_INTEGER_SYMBOL || symbol->type == JAM_BOOLEAN_SYMBOL || IsArray(symbol->type)))
            return JAMC_SYNTAX_ERROR;
        return DoAssignment(statement);
    }
    case JAM_ACTION_INSTR: return DoAction(text, done, exitCode);
    case JAM_BOOLEAN_INSTR: return DoDeclaration(text, true);
    case JAM_INTEGER_INSTR: return DoDeclaration(text, false);
    case JAM_CALL_INSTR: return DoCallOrGoto(text, true, done, exitCode);
    case JAM_GOTO_INSTR: return DoCallOrGoto(text, false, done, exitCode);
    case JAM_CRC_INSTR: return JAMC_PHASE_ERROR;
    case JAM_DATA_INSTR:
    case JAM_PROCEDURE_INSTR: return DeclareBlock(statement, instruction);
    case JAM_ENDDATA_INSTR:
    case JAM_ENDPROC_INSTR: return DoEndBlock(text);
    case JAM_RETURN_INSTR: return DoReturn(text);
    case JAM_DRSCAN_INSTR: return DoScan(text, false, read);
    case JAM_IRSCAN_INSTR: return DoScan(text, true, read);
    case JAM_DRSTOP_INSTR: return DoStop(text, false);
    case JAM_IRSTOP_INSTR: return DoStop(text, true);
    case JAM_EXIT_INSTR: return DoExit(text, done, exitCode);
    case JAM_EXPORT_INSTR: return DoExport(text);
    case JAM_FOR_INSTR: return DoFor(text);
    case JAM_NEXT_INSTR: return DoNext(text);
    case JAM_IF_INSTR: return DoIf(text, statement, reuse);
    case JAM_LET_INSTR: return DoAssignment(text);
    case JAM_POP_INSTR: return DoPop(text);
    // Accepts an integer or a Boolean expression. The record keeps the value without its type, so
    // DoPop has to check whether it fits the target.
    case JAM_PUSH_INSTR: {
        int64_t value = 0;
        JAME_EXPRESSION_TYPE type = JAM_ILLEGAL_EXPR_TYPE;
        std::string expression = Body(text);
        if (expression.empty())
            return JAMC_SYNTAX_ERROR;
        status = jam_evaluate_expression(&expression[0], &value, &type);
        if (status != JAMC_SUCCESS)
            return status;
        JAMS_STACK_RECORD record;
        record.type = JAM_STACK_PUSH;
        record.pushValue = value;
        return jam_push_stack_record(record);
    }
    case JAM_PRINT_INSTR: return DoPrint(text);
    case JAM_FREQUENCY_INSTR: {
        const std::string expression = Body(text);
        // Without an operand jam_set_frequency receives -1.
        int64_t value = -1;
        if (!expression.empty()) {
            status = EvaluateTyped(expression.c_str(), JAM_INTEGER_EXPR, &value);
            if (status != JAMC_SUCCESS)
                return status;
        }
        return jam_set_frequency(static_cast<long>(value)) == 0 ? JAMC_SUCCESS : JAMC_INTERNAL_ERROR;
    }
    case JAM_NOTE_INSTR:
        // The first NOTE opens phase 1, and later ones leave it there. In STAPL a NOTE after the
        // first ACTION fails in CheckLanguage.
        if (mPhase == 0)
            mPhase = 1;
        return JAMC_SUCCESS;
    case JAM_PADDING_INSTR: return DoPadding(text);
    case JAM_PREDR_INSTR: return DoOnePadding(text, 0);
    case JAM_POSTDR_INSTR: return DoOnePadding(text, 1);
    case JAM_PREIR_INSTR: return DoOnePadding(text, 2);
    case JAM_POSTIR_INSTR: return DoOnePadding(text, 3);
    case JAM_REM_INSTR: return JAMC_SUCCESS;
    case JAM_STATE_INSTR: return DoState(text);
    // TRST is carried out as a wait, with the same operand rules as WAIT.
    case JAM_TRST_INSTR:
    case JAM_WAIT_INSTR: return DoWait(text);
    // VECTOR and VMAP are logged and passed over, and the program goes on.
    case JAM_VECTOR_INSTR:
        Log("VECTOR instruction is not supported\r\n");
        return JAMC_SUCCESS;
    case JAM_VMAP_INSTR:
        Log("VMAP instruction is not supported\r\n");
        return JAMC_SUCCESS;
    }
    return JAMC_SYNTAX_ERROR;
}

// --- Blocks, calls and jumps ---------------------------------------------------------------------

int CJAM::DoAction(char *text, bool *done, int *exitCode) {
    // The first ACTION ends the notes. Once a matching action has set phase 3, another ACTION
    // statement is refused.
    if (mPhase < 2)
        mPhase = 2;
    if (mPhase != 2)
        return JAMC_PHASE_ERROR;
    if (!mAction)
        return JAMC_ACTION_NOT_FOUND;
    std::string rest;
    const std::string name = LeadingName(JamText::Trim(text), &rest);
    if (name.empty())
        return JAMC_SYNTAX_ERROR;
    // An action with another name succeeds without effect, so that reading goes on to the next
    // one. Case does not matter in the comparison.
    if (strcasecmp(name.c_str(), mAction) != 0)
        return JAMC_SUCCESS;
    mPhase = 3;
    // A quoted description may stand between the name and the '='. In PROGRAM "text" = A, B
    // OPTIONAL it is dropped, and A and B OPTIONAL remain as items.
    if (!rest.empty() && rest[0] == '"') {
        const size_t end = rest.find('"', 1);
        if (end == std::string::npos)
            return JAMC_SYNTAX_ERROR;
        rest = JamText::Trim(rest.substr(end + 1));
    }
    if (rest.empty() || rest[0] != '=')
        return JAMC_SYNTAX_ERROR;
    // The items are copied: the statement buffer is reused by the procedures they call.
    const std::vector<std::string> items = JamText::Split(Body(rest.c_str() + 1), ',');
    for (const std::string &item : items) {
        std::string qualifier;
        const std::string procedure = LeadingName(item, &qualifier);
        if (procedure.empty())
            return JAMC_SYNTAX_ERROR;
        int64_t listed = 0;
        const bool isListed = jam_get_init_value(procedure.c_str(), &listed);
        const std::string word = JamText::Upper(qualifier);
        // A plain item is called whatever the init list says. An OPTIONAL one needs a nonzero
        // entry there, and a RECOMMENDED one is called unless its entry is 0. With B=1 listed, B
        // OPTIONAL runs; with no entry for B it is skipped.
        bool call = true;
        if (word == "OPTIONAL")
            call = isListed && listed != 0;
        else if (word == "RECOMMENDED")
            call = !(isListed && listed == 0);
        else if (!word.empty())
            return JAMC_SYNTAX_ERROR;
        if (!call)
            continue;
        const int status = CallProcedure(procedure.c_str(), done, exitCode);
        // An EXIT inside the procedure sets *done with a success status. Returning here keeps its
        // exit code from being overwritten by the 0 below.
        if (status != JAMC_SUCCESS || *done)
            return status;
    }
    *done = true;
    *exitCode = 0;
    return JAMC_SUCCESS;
}

int CJAM::DeclareBlock(char *statement, JAME_INSTRUCTION instruction) {
    const bool procedure = instruction == JAM_PROCEDURE_INSTR;
    std::string rest;
    // Skips the keyword by its length, 9 letters for PROCEDURE and 4 for DATA.
    const std::string name = LeadingName(Body(statement + (procedure ? 9 : 4)), &rest);
    std::string uses;
    if (procedure && !rest.empty()) {
        if (!JamText::StartsWithWord(rest, "USES"))
            return JAMC_SYNTAX_ERROR;
        uses = JamText::Trim(rest.substr(4));
        if (uses.empty())
            return JAMC_SYNTAX_ERROR;
    } else if (!rest.empty()) {
        return JAMC_SYNTAX_ERROR;
    }
    // The symbol stores where the block's own opening statement begins; that is the place a call
    // seeks to.
    int status = jam_add_symbol(procedure ? JAM_PROCEDURE_BLOCK : JAM_DATA_BLOCK, name.c_str(), 0, mStatementStart);
    if (status != JAMC_SUCCESS)
        return status;
    JAMS_SYMBOL_STRUCT *symbol = nullptr;
    // The flag is raised for this lookup alone and then put back, since CallProcedure may have set
    // it already for its own search.
    const bool saved = mCheckingUsesList;
    mCheckingUsesList = true;
    status = jam_get_symbol_record(name.c_str(), &symbol);
    mCheckingUsesList = saved;
    if (status != JAMC_SUCCESS)
        return status;
    // A block can be declared more than once, for instance by a search that reads ahead and again
    // when reading arrives there. A list stored earlier is kept.
    if (procedure && !uses.empty() && !symbol->heap) {
        JAMS_HEAP_STRUCT *heap = nullptr;
        // The list is kept as raw text with its commas; CallProcedure splits it at each call.
        status = jam_add_heap_record(symbol, &heap, static_cast<long>(uses.size()) + 1);
        if (status != JAMC_SUCCESS)
            return status;
        heap->text = uses;
        symbol->heap = heap;
    }
    return JAMC_SUCCESS;
}

int CJAM::FindBlock(const char *name, JAMS_SYMBOL_STRUCT **record) {
    int status = jam_get_symbol_record(name, record);
    if (status != JAMC_UNDEFINED_SYMBOL)
        return status;
    // Not declared yet: read on, declaring every PROCEDURE and DATA block met; the reader then
    // goes back to the calling statement.
    const long position = mCurrentPosition, start = mStatementStart, next = mNextStatement;
    // The search reads into a buffer of its own, because the caller's statement is still in use.
    std::vector<char> statement(9216, '\0');
    char label[40];
    int result = JAMC_UNDEFINED_SYMBOL;
    for (;;) {
        status = jam_get_statement(statement.data(), label);
        // The end of the program and a read error both end the search with the block still
        // undefined.
        if (status != JAMC_SUCCESS)
            break;
        const JAME_INSTRUCTION instruction = jam_get_instruction(statement.data());
        if (instruction != JAM_PROCEDURE_INSTR && instruction != JAM_DATA_INSTR)
            continue;
        status = DeclareBlock(statement.data(), instruction);
        if (status != JAMC_SUCCESS)
            return status;
        // Looked up after each new declaration, so reading stops at the wanted block and goes no
        // further than needed.
        result = jam_get_symbol_record(name, record);
        if (result != JAMC_UNDEFINED_SYMBOL)
            break;
    }
    mCurrentPosition = position;
    mStatementStart = start;
    mNextStatement = next;
    return result;
}

int CJAM::RunDataBlock(JAMS_SYMBOL_STRUCT *block, bool *done, int *exitCode) {
    JAMS_STACK_RECORD record;
    record.type = JAM_STACK_CALL;
    record.returnPosition = mCurrentPosition;
    int status = jam_push_stack_record(record);
    if (status != JAMC_SUCCESS)
        return status;
    // Taken after the push, so it counts the call record that the block's ENDDATA pops through
    // DoReturn.
    const int depth = StackDepth();
    JAMS_SYMBOL_STRUCT *savedBlock = mCurrentBlock;
    const int savedPhase = mPhase;
    mCurrentBlock = block;
    // Phase 4 admits declarations but refuses jumps, scans and the other phase 3 statements.
    mPhase = 4;
    jam_seek(block->position);
    status = ExecuteStatements(depth, done, exitCode);
    mCurrentBlock = savedBlock;
    mPhase = savedPhase;
    // Marks the data as loaded. CallProcedure tests this, so a block used by several procedures
    // runs once and its variables keep their contents between them.
    block->value = 1;
    return status;
}

int CJAM::CallProcedure(const char *name, bool *done, int *exitCode) {
    JAMS_SYMBOL_STRUCT *procedure = nullptr;
    int status = FindBlock(name, &procedure);
    if (status != JAMC_SUCCESS)
        return status;
    // An action item may turn out to name a data block, which cannot be called.
    if (procedure->type != JAM_PROCEDURE_BLOCK)
        return JAMC_INTERNAL_ERROR;
    // Has to be read before the used blocks run, because they move the read position.
    const long returnPosition = mNextStatement;
    if (procedure->heap) {
        const std::vector<std::string> uses = JamText::Split(procedure->heap->text, ',');
        for (const std::string &used : uses) {
            JAMS_SYMBOL_STRUCT *block = nullptr;
            // The flag covers the search alone and is down again before a data block runs.
            mCheckingUsesList = true;
            status = FindBlock(used.c_str(), &block);
            mCheckingUsesList = false;
            if (status != JAMC_SUCCESS)
                return status;
            if (block->type != JAM_DATA_BLOCK && block->type != JAM_PROCEDURE_BLOCK)
                return JAMC_INTERNAL_ERROR;
            // Data blocks not loaded yet are run now, so that their variables exist when the body
            // starts. Procedures in the list are merely located here; they run when a CALL names
            // them.
            if (block->type == JAM_DATA_BLOCK && block->value == 0) {
                status = RunDataBlock(block, done, exitCode);
                if (status != JAMC_SUCCESS || *done)
                    return status;
            }
        }
    }
    JAMS_STACK_RECORD record;
    record.type = JAM_STACK_CALL;
    record.returnPosition = returnPosition;
    status = jam_push_stack_record(record);
    if (status != JAMC_SUCCESS)
        return status;
    const int depth = StackDepth();
    // The called procedure becomes the current block, against which DoCallOrGoto checks further
    // calls. The caller's block and phase return afterwards, also on failure.
    JAMS_SYMBOL_STRUCT *savedBlock = mCurrentBlock;
    const int savedPhase = mPhase;
    mCurrentBlock = procedure;
    mPhase = 3;
    jam_seek(procedure->position);
    status = ExecuteStatements(depth, done, exitCode);
    mCurrentBlock = savedBlock;
    mPhase = savedPhase;
    return status;
}

int CJAM::FindLabel(const char *name, bool stopAtEndproc, JAMS_SYMBOL_STRUCT **record) {
    int status = jam_get_symbol_record(name, record);
    if (status != JAMC_UNDEFINED_SYMBOL)
        return status;
    const long position = mCurrentPosition, start = mStatementStart, next = mNextStatement;
    std::vector<char> statement(9216, '\0');
    char label[40];
    for (;;) {
        status = jam_get_statement(statement.data(), label);
        if (status != JAMC_SUCCESS)
            break;
        if (label[0]) {
            // Each label passed on the way is recorded, so a later jump to it needs no search.
            status = jam_add_symbol(JAM_LABEL, label, 0, mStatementStart);
            if (status != JAMC_SUCCESS)
                return status;
            status = jam_get_symbol_record(name, record);
            // On a hit the read position stays where the search stopped. That suits DoCallOrGoto,
            // which saved its return position beforehand and now seeks to the label.
            if (status != JAMC_UNDEFINED_SYMBOL)
                return status;
        }
        // In STAPL a label belongs to its procedure, so the search must not run on into the next
        // one.
        if (stopAtEndproc && jam_get_instruction(statement.data()) == JAM_ENDPROC_INSTR)
            break;
    }
    // After a failed search reading can resume at the statement that asked.
    mCurrentPosition = position;
    mStatementStart = start;
    mNextStatement = next;
    return JAMC_UNDEFINED_SYMBOL;
}

int CJAM::DoCallOrGoto(char *text, bool call, bool *done, int *exitCode) {
    const std::string name = Body(text);
    std::string rest;
    if (LeadingName(name, &rest).empty() || !rest.empty())
        return JAMC_SYNTAX_ERROR;
    if (mVersion == 2 && call) {
        // A STAPL procedure may call itself or a procedure named in its USES list; other names are
        // out of scope, even if such a procedure exists.
        if (!(mCurrentBlock && (name == mCurrentBlock->name || UsesListNames(mCurrentBlock, name.c_str()))))
            return JAMC_SCOPE_ERROR;
        return CallProcedure(name.c_str(), done, exitCode);
    }
    // Saved before FindLabel, which may read ahead and move mNextStatement.
    const long returnPosition = mNextStatement;
    JAMS_SYMBOL_STRUCT *label = nullptr;
    const int status = FindLabel(name.c_str(), mVersion == 2, &label);
    if (status != JAMC_SUCCESS)
        return status;
    // The lookup finds symbols of other kinds too, such as a variable with this name.
    if (label->type != JAM_LABEL)
        return JAMC_SYNTAX_ERROR;
    // In Jam a CALL is a GOTO that first leaves a record for RETURN to come back by.
    if (call) {
        JAMS_STACK_RECORD record;
        record.type = JAM_STACK_CALL;
        record.returnPosition = returnPosition;
        const int pushed = jam_push_stack_record(record);
        if (pushed != JAMC_SUCCESS)
            return pushed;
    }
    jam_seek(label->position);
    return JAMC_SUCCESS;
}

int CJAM::DoEndBlock(char *text) {
    if (!Body(text).empty())
        return JAMC_SYNTAX_ERROR;
    // ENDPROC and ENDDATA return like RETURN does, through the record pushed when the block was
    // entered.
    return DoReturn(text);
}

int CJAM::DoReturn(char *text) {
    if (!Body(text).empty())
        return JAMC_SYNTAX_ERROR;
    JAMS_STACK_RECORD *top = jam_peek_stack_record();
    // A FOR or PUSH record on top means that a loop or a pushed value is still open. It is not
    // discarded silently; the return fails instead.
    if (!top || top->type != JAM_STACK_CALL)
        return JAMC_RETURN_UNEXPECTED;
    // Copied first, since top points into the record that the pop removes.
    const long position = top->returnPosition;
    jam_pop_stack_record();
    jam_seek(position);
    return JAMC_SUCCESS;
}

// --- Declarations and assignments ----------------------------------------------------------------

int CJAM::DoDeclaration(char *text, bool boolean) {
    // Trims but keeps the semicolon, because the checks below need to see whether the declaration
    // was complete.
    const std::string body = JamText::Trim(text);
    std::string rest;
    const std::string name = LeadingName(body, &rest);
    if (name.empty())
        return JAMC_ILLEGAL_SYMBOL;
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos)
            return JAMC_SYNTAX_ERROR;
        int64_t size = 0;
        int status = EvaluateTyped(rest.substr(1, close - 1).c_str(), JAM_INTEGER_EXPR, &size);
        if (status != JAMC_SUCCESS)
            return status;
        // Dimensions run from 1 to 2^31; an empty array is refused.
        if (size < 1 || size > (int64_t(1) << 31))
            return JAMC_BOUNDS_ERROR;
        const std::string after = JamText::Trim(rest.substr(close + 1));
        bool initialised = false;
        // Contents after '=' make the array a constant: assignment, POP and CAPTURE refuse it
        // later.
        if (!after.empty() && after[0] == '=')
            initialised = true;
        else if (after != ";" && !(after.empty() && mStatementTruncated))
            return JAMC_SYNTAX_ERROR;
        const JAME_SYMBOL_TYPE type =
            boolean ? (initialised ? JAM_BOOLEAN_ARRAY_INITIALIZED : JAM_BOOLEAN_ARRAY_WRITABLE)
                    : (initialised ? JAM_INTEGER_ARRAY_INITIALIZED : JAM_INTEGER_ARRAY_WRITABLE);
        status = jam_add_symbol(type, name.c_str(), 0, mStatementStart);
        if (status != JAMC_SUCCESS)
            return status;
        JAMS_SYMBOL_STRUCT *symbol = nullptr;
        status = jam_get_symbol_record(name.c_str(), &symbol);
        if (status != JAMC_SUCCESS)
            return status;
        if (symbol->heap)
            return JAMC_SUCCESS;  // met again: keeps its storage and contents
        JAMS_HEAP_STRUCT *heap = nullptr;
        status = jam_add_heap_record(symbol, &heap, static_cast<long>(size));
        if (status != JAMC_SUCCESS)
            return status;
        symbol->heap = heap;
        if (symbol->type == JAM_BOOLEAN_ARRAY_INITIALIZED || symbol->type == JAM_INTEGER_ARRAY_INITIALIZED) {
            if (!initialised)
                return JAMC_SUCCESS;
            // Gets the statement's text, since the contents follow the '=' in it.
            return jam_read_array_data(symbol, heap, text);
        }
        return JAMC_SUCCESS;
    }
    int64_t value = 0;
    const std::string expression = Body(rest.c_str());
    // A scalar declared without a value starts at 0, and then the semicolon has to be there.
    if (!expression.empty()) {
        if (expression[0] != '=')
            return JAMC_SYNTAX_ERROR;
        const int status = EvaluateTyped(expression.c_str() + 1, boolean ? JAM_BOOLEAN_EXPR : JAM_INTEGER_EXPR, &value);
        if (status != JAMC_SUCCESS)
            return status;
    } else if (JamText::Trim(rest) != ";") {
        return JAMC_SYNTAX_ERROR;
    }
    // Booleans are stored as 0 or 1, which later comparisons of stored values can rely on.
    if (boolean)
        value = value != 0 ? 1 : 0;
    return jam_add_symbol(boolean ? JAM_BOOLEAN_SYMBOL : JAM_INTEGER_SYMBOL, name.c_str(), value, mStatementStart);
}

int CJAM::DoAssignment(char *text) {
    const std::string body = Body(text);
    // The target ends at the first '=' that is not part of a comparison.
    size_t equals = std::string::npos;
    int depth = 0;
    for (size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        // An '=' inside brackets belongs to an index or a comparison: in a[(b == c)] = 1 the last
        // one is the assignment.
        if (c == '[' || c == '(')
            ++depth;
        else if (c == ']' || c == ')')
            --depth;
        else if (c == '=' && depth == 0) {
            equals = i;
            break;
        }
    }
    // Refuses text without '=', without a source after it, and a comparison such as a == b.
    if (equals == std::string::npos || equals + 1 >= body.size() || body[equals + 1] == '=')
        return JAMC_SYNTAX_ERROR;
    const std::string target = JamText::Trim(body.substr(0, equals));
    const std::string source = JamText::Trim(body.substr(equals + 1));
    std::string rest;
    const std::string name = LeadingName(target, &rest);
    JAMS_SYMBOL_STRUCT *symbol = nullptr;
    int status = jam_get_symbol_record(name.c_str(), &symbol);
    if (status != JAMC_SUCCESS)
        return status;
    // A scalar takes no index; its source is evaluated as the type the target has.
    if (symbol->type == JAM_INTEGER_SYMBOL || symbol->type == JAM_BOOLEAN_SYMBOL) {
        if (!rest.empty())
            return JAMC_TYPE_MISMATCH;
        const bool boolean = symbol->type == JAM_BOOLEAN_SYMBOL;
        int64_t value = 0;
        status = EvaluateTyped(source.c_str(), boolean ? JAM_BOOLEAN_EXPR : JAM_INTEGER_EXPR, &value);
        if (status != JAMC_SUCCESS)
            return status;
        symbol->value = boolean ? (value != 0) : value;
        return JAMC_SUCCESS;
    }
    if (!IsArray(symbol->type))
        return JAMC_TYPE_MISMATCH;
    if (symbol->type == JAM_INTEGER_ARRAY_INITIALIZED || symbol->type == JAM_BOOLEAN_ARRAY_INITIALIZED)
        return JAMC_ASSIGN_TO_CONST;
    if (rest.size() < 2 || rest[0] != '[' || rest.back() != ']')
        return JAMC_SYNTAX_ERROR;
    const std::string inside = JamText::Trim(rest.substr(1, rest.size() - 2));
    const bool boolean = symbol->type == JAM_BOOLEAN_ARRAY_WRITABLE;
    JAMS_HEAP_STRUCT *heap = symbol->heap;
    // Empty brackets mean the whole array and ".." a part of it. Both copy bits and so are limited
    // to Boolean arrays; integer arrays are assigned one element at a time.
    if (inside.empty() || inside.find("..") != std::string::npos) {
        if (!boolean)
            return JAMC_SYNTAX_ERROR;
        BitRange targetRange;
        status = jam_get_array_argument(const_cast<char *>(target.c_str()), &targetRange);
        if (status != JAMC_SUCCESS)
            return status;
        BitRange sourceRange;
        std::string sourceText = source;
        status = jam_get_array_argument(&sourceText[0], &sourceRange);
        if (status != JAMC_SUCCESS)
            return status;
        // The shorter side decides: a 5-bit source copied to an 8-bit target changes the first 5
        // bits and leaves the other 3.
        const long count = std::min(targetRange.count, sourceRange.count);
        if (count <= 0)
            return JAMC_BOUNDS_ERROR;
        CopyBits(heap->bits, targetRange.start, sourceRange.words, sourceRange.start, count);
        return JAMC_SUCCESS;
    }
    int64_t index = 0;
    status = EvaluateTyped(inside.c_str(), JAM_INTEGER_EXPR, &index);
    if (status != JAMC_SUCCESS)
        return status;
    // Checked against the array's own dimension before the source is evaluated, so the stores
    // below stay within its storage.
    if (index < 0 || index >= heap->dimension)
        return JAMC_BOUNDS_ERROR;
    int64_t value = 0;
    status = EvaluateTyped(source.c_str(), boolean ? JAM_BOOLEAN_EXPR : JAM_INTEGER_EXPR, &value);
    if (status != JAMC_SUCCESS)
        return status;
    if (boolean) {
        // Bits are packed 32 to a word, lowest first: index 37 is bit 5 of word 1.
        const uint32_t mask = 1u << (index % 32);
        uint32_t &word = heap->bits[static_cast<size_t>(index / 32)];
        word = value ? (word | mask) : (word & ~mask);
    } else {
        heap->integers[static_cast<size_t>(index)] = value;
    }
    return JAMC_SUCCESS;
}

// The count must not be negative, as it becomes the size of the copy, and both ranges must lie
// inside their storage; DoAssignment rejects an empty copy beforehand.
void CJAM::CopyBits(std::vector<uint32_t> &target, long targetStart, const uint32_t *source, long sourceStart,
                    long count) {
    // Through a copy, so that overlapping ranges of one array come out as if read first.
    std::vector<bool> bits(static_cast<size_t>(count));
    for (long i = 0; i < count; ++i)
        bits[static_cast<size_t>(i)] = (source[(sourceStart + i) / 32] >> ((sourceStart + i) % 32)) & 1;
    for (long i = 0; i < count; ++i) {
        const long t = targetStart + i;
        const uint32_t mask = 1u << (t % 32);
        uint32_t &word = target[static_cast<size_t>(t / 32)];
        // Changes the one bit and keeps the rest of the word, because a range may begin or end in
        // the middle of it.
        word = bits[static_cast<size_t>(i)] ? (word | mask) : (word & ~mask);
    }
}

// --- Control flow --------------------------------------------------------------------------------

int CJAM::DoFor(char *text) {
    const std::string body = Body(text);
    const size_t equals = body.find('=');
    const size_t to = FindWord(body, "TO");
    // TO has to follow the '=', otherwise the length of the start expression would come out
    // negative.
    if (equals == std::string::npos || to == std::string::npos || to < equals)
        return JAMC_SYNTAX_ERROR;
    const std::string name = JamText::Trim(body.substr(0, equals));
    const size_t stepAt = FindWord(body, "STEP");
    const std::string startText = body.substr(equals + 1, to - equals - 1);
    // For "i = 0 TO 10 STEP 2" the '=' is at 2, TO at 6 and STEP at 12, so the stop text is the 4
    // characters from 8, " 10 ".
    const std::string stopText =
        stepAt == std::string::npos ? body.substr(to + 2) : body.substr(to + 2, stepAt - to - 2);
    JAMS_SYMBOL_STRUCT *symbol = nullptr;
    int status = jam_get_symbol_record(name.c_str(), &symbol);
    if (status != JAMC_SUCCESS)
        return status;
    if (symbol->type != JAM_INTEGER_SYMBOL)
        return JAMC_TYPE_MISMATCH;
    // All three are evaluated once, here. Changing a variable used in the stop or step expression
    // inside the loop has no effect on it.
    int64_t start = 0, stop = 0, step = 1;
    status = EvaluateTyped(startText.c_str(), JAM_INTEGER_EXPR, &start);
    if (status == JAMC_SUCCESS)
        status = EvaluateTyped(stopText.c_str(), JAM_INTEGER_EXPR, &stop);
    if (status == JAMC_SUCCESS && stepAt != std::string::npos)
        status = EvaluateTyped(body.substr(stepAt + 4).c_str(), JAM_INTEGER_EXPR, &step);
    if (status != JAMC_SUCCESS)
        return status;
    // A step of 0 would bring the variable no nearer to the stop value, and the loop would not
    // end.
    if (step == 0)
        return JAMC_SYNTAX_ERROR;
    // The stop value is not tested here but in NEXT, so the body runs at least once.
    symbol->value = start;
    JAMS_STACK_RECORD record;
    record.type = JAM_STACK_FOR;
    record.iterator = symbol;
    // The statement after the FOR, to which each NEXT that continues the loop returns.
    record.forPosition = mNextStatement;
    record.stopValue = stop;
    record.stepValue = step;
    return jam_push_stack_record(record);
}

int CJAM::DoNext(char *text) {
    const std::string name = Body(text);
    JAMS_SYMBOL_STRUCT *symbol = nullptr;
    int status = jam_get_symbol_record(name.c_str(), &symbol);
    if (status != JAMC_SUCCESS)
        return status;
    if (symbol->type != JAM_INTEGER_SYMBOL)
        return JAMC_TYPE_MISMATCH;
    JAMS_STACK_RECORD *top = jam_peek_stack_record();
    // The innermost open record must be the loop over this very variable. Crossed loops, or a
    // pushed value left in the body, are reported here.
    if (!top || top->type != JAM_STACK_FOR || top->iterator != symbol)
        return JAMC_NEXT_UNEXPECTED;
    const int64_t step = top->stepValue;
    // Tested before stepping: for 0 TO 4 STEP 2 the body sees 0, 2 and 4, and at 4 the record is
    // popped. The variable keeps its 4, and execution goes on after the NEXT.
    if ((step > 0 && symbol->value >= top->stopValue) || (step < 0 && symbol->value <= top->stopValue))
        return jam_pop_stack_record();
    int64_t next = 0;
    // Near the end of the 64-bit range the step could wrap round and keep the loop going, so it
    // fails instead.
    if (__builtin_add_overflow(symbol->value, step, &next))
        return JAMC_INTEGER_OVERFLOW;
    symbol->value = next;
    jam_seek(top->forPosition);
    return JAMC_SUCCESS;
}

int CJAM::DoIf(char *text, char *statement, bool *reuse) {
    const std::string body = JamText::Trim(text);
    const size_t then = FindWord(body, "THEN");
    if (then == std::string::npos)
        return JAMC_SYNTAX_ERROR;
    int64_t condition = 0;
    // The condition must be Boolean; an integer expression does not pass for one.
    const int status = EvaluateTyped(body.substr(0, then).c_str(), JAM_BOOLEAN_EXPR, &condition);
    if (status != JAMC_SUCCESS)
        return status;
    // A false condition finishes the statement, and the part after THEN is neither checked nor
    // run.
    if (!condition)
        return JAMC_SUCCESS;
    const std::string next = JamText::Trim(body.substr(then + 4));
    if (next.empty())
        return JAMC_SYNTAX_ERROR;
    // The part after THEN takes the place of the whole statement, terminator included, and *reuse
    // asks the caller to execute the buffer again before reading on. It fits because it is a
    // shortened piece of the same text. Several IFs in a row are unwrapped one per round.
    memmove(statement, next.c_str(), next.size() + 1);
    *reuse = true;
    return JAMC_SUCCESS;
}

int CJAM::DoPop(char *text) {
    const std::string target = Body(text);
    std::string rest;
    const std::string name = LeadingName(target, &rest);
    JAMS_SYMBOL_STRUCT *symbol = nullptr;
    int status = jam_get_symbol_record(name.c_str(), &symbol);
    if (status != JAMC_SUCCESS)
        return status;
    JAMS_STACK_RECORD *top = jam_peek_stack_record();
    // A FOR or CALL record on top means that nothing was pushed since that loop or call began.
    if (!top || top->type != JAM_STACK_PUSH)
        return JAMC_POP_UNEXPECTED;
    // Copied before the pop, as top refers to the record being removed.
    const int64_t value = top->pushValue;
    jam_pop_stack_record();
    // The stack does not hold the type of a pushed value. A Boolean target therefore accepts 0 and
    // 1 and rejects other numbers, where an assignment goes by the type of the expression.
    const bool either = value == 0 || value == 1;
    if (symbol->type == JAM_INTEGER_SYMBOL || symbol->type == JAM_BOOLEAN_SYMBOL) {
        if (!rest.empty())
            return JAMC_SYNTAX_ERROR;
        if (symbol->type == JAM_BOOLEAN_SYMBOL && !either)
            return JAMC_TYPE_MISMATCH;
        symbol->value = value;
        return JAMC_SUCCESS;
    }
    if (symbol->type == JAM_INTEGER_ARRAY_INITIALIZED || symbol->type == JAM_BOOLEAN_ARRAY_INITIALIZED)
        return JAMC_ASSIGN_TO_CONST;
    if (!IsArray(symbol->type))
        return JAMC_TYPE_MISMATCH;
    // One element at a time: the brackets must hold an integer index, and ranges are not
    // understood here.
    if (rest.size() < 2 || rest[0] != '[' || rest.back() != ']')
        return JAMC_SYNTAX_ERROR;
    int64_t index = 0;
    status = EvaluateTyped(rest.substr(1, rest.size() - 2).c_str(), JAM_INTEGER_EXPR, &index);
    if (status != JAMC_SUCCESS)
        return status;
    if (index < 0 || index >= symbol->heap->dimension)
        return JAMC_BOUNDS_ERROR;
    if (symbol->type == JAM_BOOLEAN_ARRAY_WRITABLE) {
        if (!either)
            return JAMC_TYPE_MISMATCH;
        // The same packing as in DoAssignment, 32 elements to a word.
        const uint32_t mask = 1u << (index % 32);
        uint32_t &word = symbol->heap->bits[static_cast<size_t>(index / 32)];
        word = value ? (word | mask) : (word & ~mask);
    } else {
        symbol->heap->integers[static_cast<size_t>(index)] = value;
    }
    return JAMC_SUCCESS;
}

int CJAM::DoExit(char *text, bool *done, int *exitCode) {
    int64_t code = 0;
    const int status = EvaluateTyped(Body(text).c_str(), JAM_INTEGER_EXPR, &code);
    if (status != JAMC_SUCCESS)
        return status;
    // The range applies to the code as the program gave it, before any translation.
    if (code < -32767 || code > 32767)
        return JAMC_INTEGER_OVERFLOW;
    if (mVersion == 2) {
        // STAPL codes are translated to the numbering used for Jam, each one once: 10 becomes 4
        // and is not turned into 8 afterwards. Codes missing from kFrom, 0 among them, pass
        // unchanged.
        static const int kFrom[] = {4, 6, 7, 9, 10, 11};
        static const int kTo[] = {8, 2, 3, 5, 4, 6};
        for (int i = 0; i < 6; ++i) {
            if (code == kFrom[i]) {
                code = kTo[i];
                break;
            }
        }
    }
    *exitCode = static_cast<int>(code);
    *done = true;
    return JAMC_SUCCESS;
}

int CJAM::DoPrint(char *text) {
    std::string message;
    for (const std::string &item : JamText::Split(Body(text), ',')) {
        if (!item.empty() && item[0] == '"') {
            const size_t end = item.find('"', 1);
            // The closing quote has to end the item, so text and expressions must be separated by
            // commas.
            if (end == std::string::npos || !JamText::Trim(item.substr(end + 1)).empty())
                return JAMC_SYNTAX_ERROR;
            message += item.substr(1, end - 1);
        } else if (item.compare(0, 4, "CHR$") == 0) {
            int64_t code = 0;
            const int status = EvaluateTyped(item.c_str() + 4, JAM_INTEGER_EXPR, &code);
            if (status != JAMC_SUCCESS)
                return status;
            // CHR$(65) adds an 'A'. Codes outside 0 to 127 become 127 and do not fail the
            // statement.
            message += static_cast<char>(code < 0 || code > 127 ? 127 : code);
        } else {
            int64_t value = 0;
            std::string expression = item;
            JAME_EXPRESSION_TYPE type = JAM_ILLEGAL_EXPR_TYPE;
            if (expression.empty())
                return JAMC_SYNTAX_ERROR;
            // Integer and Boolean results are both printed as decimal numbers.
            const int status = jam_evaluate_expression(&expression[0], &value, &type);
            if (status != JAMC_SUCCESS)
                return status;
            message += std::to_string(value);
        }
        // Cut after each item, so a long list cannot let the message grow without limit; the
        // excess is dropped without an error.
        if (message.size() > 8192)
            message.resize(8192);
    }
    jam_message(&message[0]);
    return JAMC_SUCCESS;
}

int CJAM::DoExport(char *text) {
    const std::vector<std::string> items = JamText::Split(Body(text), ',');
    // The key must be in quotes. The size test rejects an item that is a single quote character,
    // which would otherwise pass as both the opening and the closing one.
    if (items.size() != 2 || items[0].size() < 2 || items[0][0] != '"' || items[0].back() != '"')
        return JAMC_SYNTAX_ERROR;
    int64_t value = 0;
    const int status = EvaluateTyped(items[1].c_str(), JAM_INTEGER_EXPR, &value);
    if (status != JAMC_SUCCESS)
        return status;
    std::string key = items[0].substr(1, items[0].size() - 2);
    jam_export(&key[0], static_cast<long>(value));
    return JAMC_SUCCESS;
}

// --- JTAG statements -----------------------------------------------------------------------------

int CJAM::DoWait(char *text) {
    struct Wait {
        int64_t count;
        bool cycles;
    };
    // The items are collected first and carried out later, so a mistake at the end of the list is
    // found before anything is clocked.
    std::vector<Wait> waits;
    JAME_JTAG_STATE waitState = JAM_ILLEGAL_JTAG_STATE, endState = JAM_ILLEGAL_JTAG_STATE;
    for (const std::string &item : JamText::Split(Body(text), ',')) {
        const JAME_JTAG_STATE state = jam_get_jtag_state_from_name(item.c_str());
        if (state != JAM_ILLEGAL_JTAG_STATE) {
            // A state before the first wait is where the waiting takes place, and one after it is
            // where to go next. In IRPAUSE, 5 CYCLES, 100 USEC, DRPAUSE both waits happen in
            // IRPAUSE, and the TAP then moves to DRPAUSE.
            JAME_JTAG_STATE &slot = waits.empty() ? waitState : endState;
            if (slot != JAM_ILLEGAL_JTAG_STATE)
                return JAMC_SYNTAX_ERROR;
            slot = state;
            continue;
        }
        // The end state closes the list; no further wait may follow it.
        if (endState != JAM_ILLEGAL_JTAG_STATE)
            return JAMC_SYNTAX_ERROR;
        // The unit is the word after the last blank, so the count may contain blanks itself: "2 *
        // 5 CYCLES" evaluates "2 * 5".
        const size_t blank = item.rfind(' ');
        if (blank == std::string::npos)
            return JAMC_SYNTAX_ERROR;
        const std::string unit = item.substr(blank + 1);
        if (unit != "CYCLES" && unit != "USEC")
            return JAMC_SYNTAX_ERROR;
        int64_t count = 0;
        const int status = EvaluateTyped(item.substr(0, blank).c_str(), JAM_INTEGER_EXPR, &count);
        if (status != JAMC_SUCCESS)
            return status;
        waits.push_back({count, unit == "CYCLES"});
    }
    if (waits.empty())
        return JAMC_SYNTAX_ERROR;
    // Without a named state the wait takes place in IDLE.
    if (waitState == JAM_ILLEGAL_JTAG_STATE)
        waitState = JAM_IDLE;
    for (const Wait &wait : waits) {
        const int status = wait.cycles ? jam_do_wait_cycles(wait.count, waitState)
                                       : jam_do_wait_microseconds(wait.count, waitState);
        if (status != JAMC_SUCCESS)
            return status;
    }
    if (endState != JAM_ILLEGAL_JTAG_STATE && endState != JAM_IDLE)
        return jam_goto_jtag_state(endState);
    return JAMC_SUCCESS;
}

int CJAM::DoState(char *text) {
    // Commas become blanks, so the states may be separated by either.
    std::string names = Body(text);
    for (char &c : names)
        if (c == ',')
            c = ' ';
    size_t i = 0;
    bool any = false;
    while (i < names.size()) {
        while (i < names.size() && names[i] == ' ')
            ++i;
        size_t j = i;
        while (j < names.size() && names[j] != ' ')
            ++j;
        if (j == i)
            break;
        const JAME_JTAG_STATE state = jam_get_jtag_state_from_name(names.substr(i, j - i).c_str());
        if (state == JAM_ILLEGAL_JTAG_STATE)
            return JAMC_SYNTAX_ERROR;
        // Each state is visited as soon as its name is read, so those before a wrong name have
        // already been clocked. Naming the current state again can add a clock, as
        // jam_goto_jtag_state describes.
        const int status = jam_goto_jtag_state(state);
        if (status != JAMC_SUCCESS)
            return status;
        any = true;
        i = j;
    }
    // A STATE statement without any name is an error.
    return any ? JAMC_SUCCESS : JAMC_SYNTAX_ERROR;
}

int CJAM::DoStop(char *text, bool ir) {
    const JAME_JTAG_STATE state = jam_get_jtag_state_from_name(Body(text).c_str());
    if (state == JAM_ILLEGAL_JTAG_STATE)
        return JAMC_SYNTAX_ERROR;
    // The state is just remembered here; jam_do_scan moves to it at the end of each later scan of
    // that kind.
    return ir ? jam_set_irstop_state(state) : jam_set_drstop_state(state);
}

int CJAM::DoPadding(char *text) {
    const std::vector<std::string> items = JamText::Split(Body(text), ',');
    if (items.size() != 4)
        return JAMC_SYNTAX_ERROR;
    // All four counts are evaluated and checked before the first is set, so a bad operand leaves
    // the paddings as they were.
    int64_t counts[4];
    for (int i = 0; i < 4; ++i) {
        const int status = EvaluateTyped(items[static_cast<size_t>(i)].c_str(), JAM_INTEGER_EXPR, &counts[i]);
        if (status != JAMC_SUCCESS)
            return status;
        if (counts[i] < 0 || counts[i] > 1000)
            return JAMC_SYNTAX_ERROR;
    }
    // PADDING lists DR before IR, preamble before postamble.
    for (int i = 0; i < 4; ++i) {
        // Passing no pattern fills the padding with ones.
        const int status = jam_set_padding(i, static_cast<long>(counts[i]), 0, nullptr);
        if (status != JAMC_SUCCESS)
            return status;
    }
    return JAMC_SUCCESS;
}

int CJAM::DoOnePadding(char *text, int which) {
    std::vector<std::string> items = JamText::Split(Body(text), ',');
    if (items.empty() || items.size() > 2)
        return JAMC_SYNTAX_ERROR;
    int64_t count = 0;
    int status = EvaluateTyped(items[0].c_str(), JAM_INTEGER_EXPR, &count);
    if (status != JAMC_SUCCESS)
        return status;
    // This limit holds for DR and IR alike; with a workspace jam_set_padding is stricter and
    // allows 256 bits for IR.
    if (count < 0 || count > 1000)
        return JAMC_SYNTAX_ERROR;
    if (items.size() == 1)
        return jam_set_padding(which, static_cast<long>(count), 0, nullptr);
    BitRange range;
    status = jam_get_array_argument(&items[1][0], &range);
    if (status != JAMC_SUCCESS)
        return status;
    // The pattern may be longer than the count, in which case its first bits are used, but it may
    // not be shorter.
    if (range.count < count)
        return JAMC_BOUNDS_ERROR;
    return jam_set_padding(which, static_cast<long>(count), range.start, range.words);
}

int CJAM::DoScan(char *text, bool ir, ReadStatement *read) {
    std::vector<std::string> own;
    // The split operands are kept in the ReadStatement, so a scan repeated in a loop is taken
    // apart once. Without one they live in own for this call.
    if (!read || !read->split) {
        own = JamText::Split(Body(text), ',');
        if (read) {
            read->items = std::move(own);
            read->arrays.assign(read->items.size(), ArrayPlan());
            read->split = true;
        }
    }
    std::vector<std::string> &items = read ? read->items : own;
    // One plan per operand, under the same index as the item, handed to ArrayArgument below.
    ArrayPlan *plans = read ? read->arrays.data() : nullptr;
    if (items.size() < 2)
        return JAMC_SYNTAX_ERROR;
    // Evaluated at each run even when the split is reused, since the length may depend on
    // variables.
    int64_t length = 0;
    int status = EvaluateTyped(items[0].c_str(), JAM_INTEGER_EXPR, &length);
    if (status != JAMC_SUCCESS)
        return status;
    BitRange data;
    status = ArrayArgument(items[1].c_str(), &data, plans ? &plans[1] : nullptr);
    if (status != JAMC_SUCCESS)
        return status;
    // The data must cover the whole scan; a longer literal is cut to it.
    if (length < 1 || data.count < length || length > (int64_t(1) << 30))
        return JAMC_BOUNDS_ERROR;
    const long count = static_cast<long>(length);
    if (items.size() == 2)
        return jam_do_scan(ir, count, data.words, data.start, nullptr, 0);
    // CAPTURE and COMPARE both have 7 letters, which is the offset to the operand behind them.
    if (items.size() == 3 && JamText::StartsWithWord(items[2], "CAPTURE")) {
        BitRange capture;
        status = ArrayArgument(items[2].c_str() + 7, &capture, plans ? &plans[2] : nullptr);
        if (status != JAMC_SUCCESS)
            return status;
        // A range without a symbol has no variable behind it that could receive the bits.
        if (!capture.symbol)
            return JAMC_INTERNAL_ERROR;
        if (capture.symbol->type != JAM_BOOLEAN_ARRAY_WRITABLE)
            return JAMC_ASSIGN_TO_CONST;
        // Here the size must match exactly, whereas the data operand may be longer than the scan.
        if (capture.count != count)
            return JAMC_BOUNDS_ERROR;
        // The received bits go straight into the array's own storage, at the start of the range.
        return jam_do_scan(ir, count, data.words, data.start, capture.symbol->heap->bits.data(), capture.start);
    }
    // The five items are the length, the data, the expected bits, the mask and the Boolean
    // variable for the result.
    if (items.size() == 5 && JamText::StartsWithWord(items[2], "COMPARE")) {
        BitRange compare, mask;
        status = ArrayArgument(items[2].c_str() + 7, &compare, plans ? &plans[2] : nullptr);
        if (status == JAMC_SUCCESS)
            status = ArrayArgument(items[3].c_str(), &mask, plans ? &plans[3] : nullptr);
        if (status != JAMC_SUCCESS)
            return status;
        if (compare.count != count || mask.count != count)
            return JAMC_BOUNDS_ERROR;
        JAMS_SYMBOL_STRUCT *result = nullptr;
        status = jam_get_symbol_record(items[4].c_str(), &result);
        if (status != JAMC_SUCCESS)
            return status;
        if (result->type != JAM_BOOLEAN_SYMBOL)
            return JAMC_TYPE_MISMATCH;
        // The received bits go into scratch memory, because a comparison leaves just its result
        // behind.
        uint32_t *captured = NewScratch(count);
        status = jam_do_scan(ir, count, data.words, data.start, captured, 0);
        if (status != JAMC_SUCCESS)
            return status;
        bool equal = true;
        auto bit = [](const uint32_t *w, long i) { return (w[i / 32] >> (i % 32)) & 1; };
        // A 0 in the mask excludes that bit. Expected 1010 and received 1000 differ in bit 1
        // alone, so with mask 1101 they count as equal.
        for (long i = 0; i < count && equal; ++i)
            if (bit(mask.words, mask.start + i) && bit(captured, i) != bit(compare.words, compare.start + i))
                equal = false;
        // A mismatch is not an error: the statement succeeds, and the program decides what to do
        // by testing the variable.
        result->value = equal ? 1 : 0;
        return JAMC_SUCCESS;
    }
    return JAMC_SYNTAX_ERROR;
}
