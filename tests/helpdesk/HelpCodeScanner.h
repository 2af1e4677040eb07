#pragma once

#include <map>
#include <string>
#include <vector>

namespace helpdesk_test {

// Where the windows of the programs ask for help topics, read from the
// sources (".cpp", ".h", ".ui") so that a new window is covered without a
// list to keep:
// - every "idh_..." code;
// - a string given to a help call (a function whose name holds "Help", or
//   ShowTopicByStr), such as ShowHelpTopic("frmLoginDlg");
// - in DialogFolders, every class derived from the base dialog T_frmStdDlg,
//   whose "Pomoc" asks for the form's name: the class name without its "T".
struct HelpCodeScan {
    std::vector<std::string> Folders;       // relative to the source root
    std::vector<std::string> DialogFolders; // programs whose base dialogs show "Pomoc"
};

// Each code found, with the first place that asks for it ("file:line").
std::map<std::string, std::string> FindHelpCodes(const std::string& SourceRoot,
                                                 const HelpCodeScan& Scan);

} // namespace helpdesk_test
