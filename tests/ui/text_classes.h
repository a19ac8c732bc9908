#pragma once
// The class names a text selection can have, each spelt as the host spells it, and
// near misses that name no text selection: a misspelt name in the tool leaves one of
// the nine unrecognised.
#include <array>

struct SelectionClass {
  const char16_t* name;
  bool text;  // one of the nine
};

inline constexpr std::array<SelectionClass, 12> kSelectionClasses = {{
    {u"InsertionPoint", true},
    {u"Character", true},
    {u"Word", true},
    {u"TextStyleRange", true},
    {u"Line", true},
    {u"Paragraph", true},
    {u"TextColumn", true},
    {u"Text", true},
    {u"TextFrame", true},
    {u"word", false},  // the class name is case-sensitive
    {u"Story", false},
    {u"Rectangle", false},
}};
