#include "core/app/command_registry.h"

#include "core/app/app_context.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

// Every id of the enum (CommandName knows each one, the compiler checks its switch) has
// exactly one row, and every row names an id of the enum.
TEST(CommandRegistry, EveryIdHasExactlyOneRow)
{
    std::map<int, int> rowsOf;
    for (const SCommandRow& row : CommandRows()) {
        ASSERT_NE(CommandName(row.id), nullptr) << CommandNumber(row.id);
        ++rowsOf[CommandNumber(row.id)];
    }
    int named = 0;
    for (int n = 0; n <= 0xFFFF; ++n) {
        const char* name = CommandName(static_cast<ECommandId>(n));
        if (!name)
            continue;
        ++named;
        EXPECT_EQ(rowsOf[n], 1) << name;
        EXPECT_EQ(FindCommandRow(n), FindCommandRow(static_cast<ECommandId>(n))) << name;
    }
    EXPECT_EQ(named, static_cast<int>(CommandRows().size()));
    EXPECT_EQ(FindCommandRow(0), nullptr);
    EXPECT_EQ(FindCommandRow(57616), nullptr);  // a recent-file entry, not a command
}

TEST(CommandRegistry, RowsAreComplete)
{
    for (const SCommandRow& row : CommandRows()) {
        const std::string name = CommandName(row.id);
        EXPECT_NE(*row.menuText, '\0') << name;
        // a Core row's hooks; the scope tells what it needs, never a view
        if (row.runner == ECommandRunner::Core) {
            EXPECT_NE(row.scope, ECommandScope::View) << name;
            EXPECT_NE(row.scope, ECommandScope::Object) << name;
        }
        // the browser's range and its rows agree
        EXPECT_EQ(IsBrowserCommand(row.id), row.scope == ECommandScope::Object) << name;
        EXPECT_EQ(row.runner == ECommandRunner::BrowserObject, row.scope == ECommandScope::Object) << name;
    }
}

TEST(CommandRegistry, PromptSplitsIntoStatusAndToolTip)
{
    const struct {
        ECommandId id;
        const char* status;
        const char* tip;
    } cases[] = {
        {ECommandId::FileNew, "Create a new document", "New"},
        {ECommandId::NextPage, "Show next page of packets", "Next page"},  // trailing blank dropped
        {ECommandId::AppExit, "Quit the application; prompts to save documents", "Exit"},
        {ECommandId::SaveAsText, "Save packets to textfile", "Save as Text..."},  // from the menu text
        {ECommandId::Filters, "", "Filters"},
    };
    for (const auto& c : cases) {
        const SCommandRow* row = FindCommandRow(c.id);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(CommandStatusText(*row), c.status) << CommandName(c.id);
        EXPECT_EQ(CommandToolTip(*row), c.tip) << CommandName(c.id);
    }
}

TEST(CommandRegistry, DocumentRowsWithoutDocumentAreDisabled)
{
    CAppContext context;
    for (const SCommandRow& row : CommandRows()) {
        if (row.scope != ECommandScope::Document && row.scope != ECommandScope::Capture)
            continue;
        EXPECT_FALSE(GetCommandRowState(row, context, nullptr).enabled) << CommandName(row.id);
        EXPECT_FALSE(RunCommandRow(row, context, nullptr)) << CommandName(row.id);
    }
    // AutoGet needs no document: without a link it is disabled and unchecked
    const SCommandRow* autoGet = FindCommandRow(ECommandId::AutoGet);
    ASSERT_NE(autoGet, nullptr);
    EXPECT_FALSE(GetCommandRowState(*autoGet, context, nullptr).enabled);
}
