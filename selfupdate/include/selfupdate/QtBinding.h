#pragma once

#include "selfupdate/SelfUpdateController.h"

#include <memory>

class QObject;

namespace selfupdate {

// Routes the controller's state and quit callbacks onto context's thread (the
// application object when context is null). Reports for a destroyed context are
// dropped. An empty onQuit quits the application.
void bindQtController(SelfUpdateController* controller, QObject* context,
                      SelfUpdateController::StateCallback onState,
                      SelfUpdateController::QuitCallback onQuit = {});
void bindQtController(const std::shared_ptr<SelfUpdateController>& controller, QObject* context,
                      SelfUpdateController::StateCallback onState,
                      SelfUpdateController::QuitCallback onQuit = {});

} // namespace selfupdate
