// Settings of a Quorvel installation that only a deployment can give: the
// online help page and the author and project named in new templates. They
// are read from "Quorvel.ini" beside Quorvel.dll, section [Quorvel]; a
// missing file or key keeps the default below. Values are code page 1251.
//
//   [Quorvel]
//   HelpUrl=https://vendrel.example.org/quorvel/help.html
//   AuthorContact=Vendrel developers, quorvel@vendrel.example.org
//   AuthorUrl=https://vendrel.example.org/
//   AuthorLinkText=Vendrel
//   ProjectUrl=https://vendrel.example.org/quorvel/
//   ProjectLinkText=Quorvel
#pragma once

#include <string>
#include <string_view>

inline constexpr char kSettingsFileName[] = "Quorvel.ini";
inline constexpr char kSettingsSection[] = "Quorvel";

struct QuorvelSettings {
  // Opened by the report dialog's system menu command "Справка".
  std::string help_url = "https://vendrel.example.org/quorvel/help.html";
  // The author of the Excel XML skeleton.
  std::string author_contact = "Vendrel developers, quorvel@vendrel.example.org";
  // The two links of the HTML skeleton.
  std::string author_url = "https://vendrel.example.org/";
  std::string author_link_text = "Vendrel";
  std::string project_url = "https://vendrel.example.org/quorvel/";
  std::string project_link_text = "Quorvel";
};

// The settings in an INI text: keys of the [Quorvel] section, matched
// without regard to letter case; blanks around keys and values are dropped;
// lines starting with ';' or '#' are comments. Unknown keys are ignored.
QuorvelSettings ParseQuorvelSettings(std::string_view ini_text);
