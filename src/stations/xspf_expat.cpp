// XSPF playlists, read with the expat XML parser.

#include <expat.h>

#include <climits>
#include <string>
#include <vector>

#include "stations/address.h"
#include "stations/import_collector.h"
#include "stations/importers.h"
#include "text/text.h"

namespace kavuno::stations {

namespace {

// Element names come as "namespace\nlocal name" (or the local name alone); the XSPF elements
// are known by their local names, whichever namespace the document gives them.
constexpr char namespace_separator = '\n';

// Cuts after the last separator: "ns\ntrack" gives "track", and "track" stays whole. The result
// points into the caller's string, so it has to be copied to outlive the callback.
std::string_view local_name(const XML_Char* name)
{
    std::string_view full(name);
    auto separator = full.rfind(namespace_separator);
    return separator == std::string_view::npos ? full : full.substr(separator + 1);
}

// During XML_Parse, expat calls start, text and end in document order, and these build up one
// track at a time in the members. Nothing resets the parser or the collected tracks, so a reader
// serves for one document.
class XspfReader {
public:
    XspfReader()
        : parser_(XML_ParserCreateNS(nullptr, namespace_separator))
    {
    }
    ~XspfReader()
    {
        if (parser_ != nullptr)
            XML_ParserFree(parser_);
    }
    // A copy would free the same parser twice, and the parser's user data points at this very
    // object.
    XspfReader(const XspfReader&) = delete;
    XspfReader& operator=(const XspfReader&) = delete;

    std::expected<Imported, ImportError> read(std::string_view bytes)
    {
        if (parser_ == nullptr)
            return std::unexpected(ImportError{ImportError::Kind::malformed, "out of memory", 0});
        // The handlers are static functions; this pointer is how they get back to the reader.
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &XspfReader::start, &XspfReader::end);
        XML_SetCharacterDataHandler(parser_, &XspfReader::text);
        XML_SetEntityDeclHandler(parser_, &XspfReader::entity);
        // Nothing outside the document is read.
        XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);

        // The parser takes at most INT_MAX bytes at a time.
        constexpr std::size_t piece = INT_MAX / 2;
        do {
            // The piece is removed before the call, so that bytes.empty() marks the last one as
            // final. Empty input still gets one final call, which expat reports as an error.
            std::string_view part = bytes.substr(0, piece);
            bytes.remove_prefix(part.size());
            if (XML_Parse(parser_, part.data(), static_cast<int>(part.size()), bytes.empty()) != XML_STATUS_OK)
                return std::unexpected(failure());
        } while (!bytes.empty());
        return collector_.take();
    }

private:
    ImportError failure() const
    {
        auto line = static_cast<std::size_t>(XML_GetCurrentLineNumber(parser_));
        // Stopping the parser in entity() also makes XML_Parse fail, so this flag is checked
        // first; otherwise the error would read as a mere abort.
        if (entities_)
            return ImportError{ImportError::Kind::entities, {}, line};
        return ImportError{ImportError::Kind::malformed, XML_ErrorString(XML_GetErrorCode(parser_)), line};
    }

    // The path of elements that leads to a track's fields: playlist, trackList, track.
    bool in_track() const
    {
        // The depth must be exactly three, so a "title" nested deeper within a track is not taken
        // for the track's own.
        return path_.size() == 3 && path_[0] == "playlist" && path_[1] == "trackList" && path_[2] == "track";
    }

    static void XMLCALL start(void* data, const XML_Char* name, const XML_Char** /*attributes*/)
    {
        auto* self = static_cast<XspfReader*>(data);
        std::string_view local = local_name(name);
        // At this point path_ still ends at the parent, so the test asks whether the new element
        // is a direct child of a track. A child element inside a title or location sets the field
        // to none.
        if (self->in_track() && (local == "location" || local == "title"))
            self->field_ = local == "location" ? Field::location : Field::title;
        else
            self->field_ = Field::none;
        self->path_.emplace_back(local);
        // With the name now pushed, the same test asks whether this element is itself a track. If
        // so, it takes the next number, from 1, and drops the fields of the one before.
        if (self->in_track()) {
            ++self->tracks_;
            self->locations_.clear();
            self->title_.reset();
        }
        self->value_.clear();
    }

    static void XMLCALL end(void* data, const XML_Char* /*name*/)
    {
        auto* self = static_cast<XspfReader*>(data);
        if (self->field_ == Field::location)
            self->locations_.push_back(std::move(self->value_));
        else if (self->field_ == Field::title && !self->title_)
            self->title_ = std::move(self->value_);
        self->field_ = Field::none;
        self->value_.clear();
        // Must run before the pop: when a track ends, path_ is still its three names, while at the
        // end of a child it has four.
        if (self->in_track())
            self->finish_track();
        if (!self->path_.empty())
            self->path_.pop_back();
    }

    static void XMLCALL text(void* data, const XML_Char* characters, int length)
    {
        auto* self = static_cast<XspfReader*>(data);
        // Expat may deliver one text in several calls, so the pieces are appended; they are not
        // null-terminated, hence the length.
        if (self->field_ != Field::none)
            self->value_.append(characters, static_cast<std::size_t>(length));
    }

    static void XMLCALL entity(void* data, const XML_Char* /*name*/, int /*parameter*/, const XML_Char* /*value*/,
                               int /*length*/, const XML_Char* /*base*/, const XML_Char* /*system_id*/,
                               const XML_Char* /*public_id*/, const XML_Char* /*notation*/)
    {
        // Entities serve no playlist; expanded, they can make a small file huge.
        auto* self = static_cast<XspfReader*>(data);
        // Called for a declaration, even if the entity is never used. XML_FALSE makes the stop
        // final, and read() then returns the entities error.
        self->entities_ = true;
        XML_StopParser(self->parser_, XML_FALSE);
    }

    void finish_track()
    {
        const std::string title = title_.value_or("");
        if (locations_.empty()) {
            collector_.no_address(Place::track, tracks_, title);
            return;
        }
        // The locations are alternatives: the first one that can be written serves.
        for (const auto& location : locations_)
            if (!address_problem(text::trim(location))) {
                collector_.add(Place::track, tracks_, title, location);
                return;
            }
        // No location passed the check, so the first is handed over as it is and the track still
        // reaches the collector.
        collector_.add(Place::track, tracks_, title, locations_.front());
    }

    enum class Field { none, location, title };

    XML_Parser parser_;
    std::vector<std::string> path_;
    Field field_ = Field::none;
    std::string value_;
    std::vector<std::string> locations_;
    // Empty until a title ends; the first title is kept, even one without text, and later ones are
    // ignored.
    std::optional<std::string> title_;
    std::size_t tracks_ = 0;
    bool entities_ = false;
    ImportCollector collector_;
};

}  // namespace

std::expected<Imported, ImportError> import_xspf(std::string_view bytes)
{
    XspfReader reader;
    return reader.read(bytes);
}

// Also defined in xspf_unavailable.cpp, as import_xspf is, so a build can link just one of the two
// files.
bool xspf_available()
{
    return true;
}

}  // namespace kavuno::stations
