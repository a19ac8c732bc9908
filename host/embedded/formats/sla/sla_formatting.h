#pragma once
/// Formatting as a Scribus document holds it: the attributes of its ITEXT, para and trail
/// elements and of its CHARSTYLE and STYLE elements, read into the formatting's levels
/// and styles, and a changed level written back in the attributes Scribus writes, in its
/// order.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/embedded/formatting/formatting.h"

namespace host::embedded::sla {

/// An element's attributes as the reader keeps them: in the file's order, UTF-8.
using OrderedAttributes = std::vector<std::pair<std::string, std::string>>;

/// Where a formatting property is in the file: the attribute, and the element it is on.
struct AttributePlace {
  const char* attribute;  // "FONTSIZE"
  const char* element;    // "para" or "ITEXT"
};
const AttributePlace& placeOf(formatting::Property p);

/// What a run's or a paragraph end's attributes set (PARENT, CPARENT, FONT, FONTSIZE,
/// FEATURES, FCOLOR); a size that is no number counts as 12 points.
formatting::Level levelOf(const OrderedAttributes& a);
/// A CHARSTYLE element's attributes (CNAME, CPARENT, DefaultStyle, FONT, ...).
formatting::Style characterStyleOf(const OrderedAttributes& a);
/// A STYLE element's attributes (NAME, PARENT, CPARENT, DefaultStyle, FONT, ...).
formatting::Style paragraphStyleOf(const OrderedAttributes& a);
/// The attributes that hold `level`, in the order Scribus writes them.
OrderedAttributes attributesOf(const formatting::Level& level);

/// Makes `ordered` hold what `level` has of the properties `change` sets on `element`
/// ("ITEXT" for a run, "para" for a paragraph end): each attribute changed in place,
/// dropped, or added where Scribus writes it; every other attribute stays as it was.
void updateOrdered(const formatting::Level& level, const formatting::Settings& change,
                   std::string_view element, OrderedAttributes& ordered);

/// A size as Scribus writes it: "12", "9.5".
std::u16string formatNumber(double v);

}  // namespace host::embedded::sla
