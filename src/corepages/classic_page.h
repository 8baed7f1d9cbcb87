#pragma once
// What every classic (template) page repeats: its HTML template, the login guard, the tag
// "BRANDING", and the standard buttons Home, Exit and Logout.
//
//   class TcrmCustomers : public ClassicPage {
//   public:
//       explicit TcrmCustomers(web::PageContext& ctx) : ClassicPage(ctx, "crmcustomers.html") {}
//   private:
//       StandardButtons buttons{this};                        // btnhome, btnexit, btnlogout
//       void IWAppFormRender() override;                      // runs only for a logged-in session
//       web::Html tolvtemplatesUnknownTag(const std::string& tag) override;  // the page's own tags
//   };
#include <exception>
#include <filesystem>
#include <string>

#include "platform/web/controls/controls.h"
#include "platform/web/pages/page.h"

class ClassicPage : public web::TemplatePage {
public:
    enum class Guard {
        LoggedIn,  // a session that is not logged in is sent to the login page when the page renders
        None       // the login page itself
    };

    ClassicPage(web::PageContext& ctx, std::filesystem::path templateFile, Guard guard = Guard::LoggedIn);

    // The login guard, then IWAppFormRender.
    void onRender() final;
    // "BRANDING" gives the branding text; every other tag goes to tolvtemplatesUnknownTag.
    web::Html unknownTag(const std::string& upperName) final;

protected:
    // The page's own render, for a session that passed the guard.
    virtual void IWAppFormRender() {}
    // The page's own tags (upper-cased); empty text by default.
    virtual web::Html tolvtemplatesUnknownTag(const std::string& upperName);

private:
    Guard guard_;
};

// The reason a page gives for a failed change: the text of a web::UserError (written for users),
// that the database cannot be reached, else a plain sentence. The caller logs e.what(), which may
// be the database's own text.
std::string FailureReason(const std::exception& e);
// What a page says of a save that failed because the database cannot be reached: that alone.
inline constexpr const char* kNothingSavedText =
    "The database cannot be reached. Nothing was saved; please try again in a moment.";
// What a page says of a save that failed: kNothingSavedText when the database cannot be reached,
// else `otherwise`, the page's own sentence.
std::string SaveFailureText(const std::exception& e, const std::string& otherwise);

// Home: back to the classic main menu.
class HomeButton : public web::Button {
public:
    explicit HomeButton(web::Container* parent, std::string caption = "Home", std::string name = "btnhome");
};

// Exit: ends the session.
class ExitButton : public web::Button {
public:
    explicit ExitButton(web::Container* parent, std::string name = "btnexit");
};

// Logout: back to the login page in the same session.
class LogoutButton : public web::Button {
public:
    explicit LogoutButton(web::Container* parent, std::string name = "btnlogout");
};

// The three standard buttons of a classic page; the home button's caption is "Home" or
// "Main menu".
struct StandardButtons {
    explicit StandardButtons(web::Container* parent, std::string homeCaption = "Home")
        : btnhome(parent, std::move(homeCaption)), btnexit(parent), btnlogout(parent) {}
    HomeButton btnhome;
    ExitButton btnexit;
    LogoutButton btnlogout;
};
