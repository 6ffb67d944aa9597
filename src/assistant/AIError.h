#pragma once
// The ways a request to the assistant's model can fail, with the text the user reads.

#include <QString>

namespace corkle {

enum class AIError {
    Limit,   // the relay's daily limit for this device is used up
    Busy,    // the relay's model is overloaded
    Offline, // the request failed in transport: no connection, no answer in time
    Server,  // any other answer; also when no back end may be used
    NoService, // this copy was built without the service's address: nothing was sent
};

inline QString aiErrorText(AIError error)
{
    switch (error) {
    case AIError::Limit:
        return QStringLiteral("You've used all of today's AI requests. Try again tomorrow.");
    case AIError::Busy:
        return QStringLiteral("The AI is very busy right now. Try again in a bit.");
    case AIError::Offline:
        return QStringLiteral("Couldn't reach the AI. Check your internet connection.");
    case AIError::NoService:
        return QStringLiteral("This copy of Corkle was built without the AI service.");
    case AIError::Server:
        break;
    }
    return QStringLiteral("The AI couldn't answer this time. Try again.");
}

} // namespace corkle
