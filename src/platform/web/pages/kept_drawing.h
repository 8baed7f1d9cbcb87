#pragma once
// Drawing a page as it stands for a submit that failed because the database cannot be reached.
namespace web {

// While one lives on this thread, a page's tag or control whose drawing fails because the database
// cannot be reached draws nothing, so that the page still shows what the user typed and why it was
// not stored.
class KeptDrawing {
public:
    KeptDrawing();
    ~KeptDrawing();
    KeptDrawing(const KeptDrawing&) = delete;
    KeptDrawing& operator=(const KeptDrawing&) = delete;

    static bool active();
};

}  // namespace web
