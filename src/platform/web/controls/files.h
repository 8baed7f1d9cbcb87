#pragma once
// File upload (size limit, one or several files, completion event per file) and file download
// (one-time URL).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/web/controls/controls.h"
#include "platform/web/pages/upload.h"

namespace web {

// The texts of an upload control drawn as a drop area (FileUpload::setDropArea).
struct DropAreaTexts {
    std::string drop;        // inside the area
    std::string button;      // the button that opens the file chooser
    std::string cancel;      // beside a file on its way: stops it
    std::string failed;      // beside a file that did not arrive
    std::string singleOnly;  // shown when several files are dropped on a single-file control
    std::string remove;      // beside a failed file: takes its line away
    std::string limit;       // before the size limit ("Largest file:"), when there is one
};

class FileUpload : public Control, public UploadTarget {
public:
    using UploadHandler = std::function<void(const UploadedFile&)>;
    FileUpload(Container* parent, std::string name, std::uint64_t maxSize = 10 * 1024 * 1024, UploadHandler done = {});
    void onUploaded(UploadHandler h) { done_ = std::move(h); }
    void setMaxSize(std::uint64_t bytes) { max_ = bytes; }
    void setAccept(std::string accept) { accept_ = std::move(accept); }
    void setLockIndicator(LockIndicator* lock) { lock_ = lock; }
    // Lets the user pick several files at once; each is sent on its own with its progress shown,
    // and the handler runs once for each stored file.
    void setMultiple(bool multiple) { multiple_ = multiple; }
    // Draws the control as an area that takes dropped files, with a button for the file chooser
    // and the size limit; each file shows its progress with a Cancel button, and a file that did
    // not arrive stays listed as failed with a Remove button.
    void setDropArea(DropAreaTexts texts) { drop_ = std::move(texts); }

    std::uint64_t maxSize() const override { return max_; }
    void uploaded(const UploadedFile& file) override;
    Html renderControl() override;

private:
    std::uint64_t max_;
    UploadHandler done_;
    std::string accept_;
    LockIndicator* lock_ = nullptr;
    bool multiple_ = false;
    std::optional<DropAreaTexts> drop_;
};

// A size for people: "64 MB", "512 KB", "700 bytes" (whole units only, else the next smaller one).
std::string sizeText(std::uint64_t bytes);

// Offers files for download. The file must lie in the session's cache folder or an
// application cache folder; the browser gets a URL that works once.
class FileDownload : public Control {
public:
    FileDownload(Container* parent, std::string name);
    void setPreparingMessage(std::string m) { preparing_ = std::move(m); }
    void setFailMessage(std::string m) { fail_ = std::move(m); }
    void setDialogTitle(std::string t) { title_ = std::move(t); }
    // Starts the download of a local file (aLocal), or opens an outside link in a new window.
    void download(const std::filesystem::path& file, const std::string& attachmentName = {},
                  const std::string& contentType = {});
    void openLink(const std::string& url);
    Html renderControl() override;

private:
    std::string preparing_ = "We are preparing your file, please wait...";
    std::string fail_ = "There was a problem getting your file, please try again...";
    std::string title_ = "Downloading...";
};

}  // namespace web
