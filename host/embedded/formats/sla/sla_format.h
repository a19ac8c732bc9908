#pragma once
/// Scribus documents behind the document-format interface. A document's stories are the
/// page stories, then the master-page stories, then the footnotes (StoryProperties::footnote);
/// the payload keeps the file's bytes, so that a save writes anew only what changed.
#include "host/embedded/domain/model.h"
#include "host/embedded/formats/sla/sla.h"

namespace host::embedded {

class DocumentFormat;
const DocumentFormat& slaFormat();

/// The Scribus model of a document of that format, or nullptr for any other document.
const sla::Document* slaDocument(const DocumentData& document);

}  // namespace host::embedded
